#include "InfoCommand.h"

#include <cstdio>
#include <string>

#include "ArgParser.h"
#include "CsvLine.h"
#include "FileCheck.h"
#include "FileReport.h"
#include "StandardOutput.h"
#include "component/ZOQSession.h"

namespace {

// How a SPHERE file is read, the "refused: ..." and "truncated: ..." marks,
// joined by "; ".
std::string Note(const CFileReport& report)
{
    std::string strNote = report.Reading();
    if (!report.Refusal().empty())
        strNote += std::string(strNote.empty() ? "" : "; ") + "refused: " + report.Refusal();
    const std::string strShortfall = report.Shortfall();
    if (!strShortfall.empty())
        strNote += (strNote.empty() ? "" : "; ") + strShortfall;
    return strNote;
}

std::string Channels(WORD wChannels) { return std::to_string(wChannels) + (wChannels == 1 ? " channel" : " channels"); }

std::string CsvRow(const std::string& strFile, const CFileReport& report)
{
    const ZOQFILEFACTS& facts = report.Facts();
    const double dPerSecond = static_cast<double>(facts.dwSampleRate) * facts.dwBytesPerSample;
    return CCsvLine()
        .Add(strFile)
        .Add(CZOQSession::FileTypeName(facts.nFileType))
        .Add(static_cast<long long>(facts.dwSampleRate))
        .Add(static_cast<long long>(facts.dwNumBytes))
        .Add(static_cast<long long>(facts.dwBytesPerSample))
        .Add(dPerSecond > 0 ? facts.dwNumBytes / dPerSecond : 0, 3)
        .Add(static_cast<long long>(facts.wChannels))
        .Add(report.Encoding())
        .Add(static_cast<long long>(facts.wBitsPerSample))
        .Add(report.Seconds(), 3)
        .Add(static_cast<long long>(facts.nBytesHeld))
        .Add(Note(report))
        .Text();
}

std::string TextLine(const std::string& strFile, const CFileReport& report)
{
    const ZOQFILEFACTS& facts = report.Facts();
    char szLine[256];
    std::snprintf(szLine, sizeof szLine, ": %s, %s, %s, %u Hz, %u data bytes, %u bytes per sample, %.3f s",
                  CZOQSession::FileTypeName(facts.nFileType), report.Encoding().c_str(),
                  Channels(facts.wChannels).c_str(), facts.dwSampleRate, facts.dwNumBytes, facts.dwBytesPerSample,
                  report.Seconds());
    const std::string strNote = Note(report);
    return strFile + szLine + (strNote.empty() ? "" : " (" + strNote + ")");
}

}  // namespace

CInfoCommand::CInfoCommand()
    : CCommand({"info", "type, encoding, channels, rate and length of sound files", "FILE...", 1, static_cast<size_t>(-1),
                "Asks the component for each FILE's facts and prints one line per file:\n"
                "its type, encoding, channels, sample rate, the data size and bytes per\n"
                "sample as the component's file query reports them, and the duration of\n"
                "the frames the file holds. A file that zoqain's other commands refuse is\n"
                "reported with the mark \"refused:\" and its cause; a file shorter than its\n"
                "header says with \"truncated:\" and both lengths. A file that cannot be\n"
                "read at all makes the exit status 1, with the cause and the component's\n"
                "text on standard error; the other files are still reported.\n",
                {{"csv", nullptr,
                  "print CSV with the header row\n"
                  "file,type,rate,data_bytes,bytes_per_sample,seconds,\n"
                  "channels,encoding,bits_per_sample,frame_seconds,bytes_held,note\n"
                  "(seconds as data_bytes at rate and bytes_per_sample;\n"
                  "frame_seconds the duration of the frames the file holds)"}}})
{
}

int CInfoCommand::Run(const CArgParser& args)
{
    const bool bCsv = args.Has("csv");
    if (bCsv)
        CStandardOutput::Line("file,type,rate,data_bytes,bytes_per_sample,seconds,"
                              "channels,encoding,bits_per_sample,frame_seconds,bytes_held,note");
    CZOQAudioInput component;
    int nStatus = 0;
    for (const std::string& strFile : args.Operands()) {
        ZOQFILEFACTS facts;
        if (!component.GetFileFacts(CString(strFile.c_str()), &facts)) {
            CString strError;
            component.GetErrorString(strError);
            CStandardOutput::Flush();
            std::fprintf(stderr, "%s\n",
                         CFileCheck::Message(strFile, CFileCheck::InputCause(strFile), static_cast<LPCTSTR>(strError))
                             .c_str());
            nStatus = 1;
            continue;
        }
        const CFileReport report(facts);
        CStandardOutput::Line(bCsv ? CsvRow(strFile, report) : TextLine(strFile, report));
    }
    return nStatus;
}
