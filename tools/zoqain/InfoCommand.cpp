#include "InfoCommand.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "ArgParser.h"
#include "AudioSession.h"
#include "CsvLine.h"
#include "CommandError.h"
#include "InputFile.h"
#include "StandardOutput.h"
#include "component/ZOQSession.h"
#include "files/ReadPolicy.h"

namespace {

// The digits of the largest count, and the line's own words around its pieces.
const size_t kMostDigits = 20;
const size_t kMostFixedChars = 80;

std::string CsvRow(const std::string& strFile, const CReadPolicy& policy)
{
    const ZOQFILEFACTS& facts = policy.GetFacts();
    const double dPerSecond = static_cast<double>(facts.dwSampleRate) * facts.dwBytesPerSample;
    return CCsvLine()
        .Add(strFile)
        .Add(CZOQSession::FileTypeName(facts.nFileType))
        .Add(static_cast<long long>(facts.dwSampleRate))
        .Add(static_cast<long long>(facts.dwNumBytes))
        .Add(static_cast<long long>(facts.dwBytesPerSample))
        .Add(dPerSecond > 0 ? facts.dwNumBytes / dPerSecond : 0, 3)
        .Add(static_cast<long long>(facts.wChannels))
        .Add(static_cast<LPCTSTR>(policy.Encoding()))
        .Add(static_cast<long long>(facts.wBitsPerSample))
        .Add(policy.Seconds(), 3)
        .Add(static_cast<long long>(facts.nBytesHeld))
        .Add(static_cast<LPCTSTR>(policy.Note()))
        .Add(static_cast<long long>(policy.Frames()))
        .Text();
}

// The pieces of a text line, written one after another into room made for
// them at once.
char* Put(char* p, const char* pch, size_t nLength)
{
    std::memcpy(p, pch, nLength);
    return p + nLength;
}

template <size_t N>
char* Put(char* p, const char (&sz)[N])
{
    return Put(p, sz, N - 1);
}

char* PutCount(char* p, unsigned long long nCount)
{
    return std::to_chars(p, p + kMostDigits, nCount).ptr;
}

// Built without printf or an append for each piece, into the room of the
// line before: on a thousand small files the formatting of the lines was a
// third of the program's own work.
void TextLine(std::string& strLine, const std::string& strFile, const CReadPolicy& policy)
{
    const ZOQFILEFACTS& facts = policy.GetFacts();
    const char* pszType = CZOQSession::FileTypeName(facts.nFileType);
    const size_t nType = std::strlen(pszType);
    const CString strEncoding = policy.Encoding();
    const CString strNote = policy.Note();
    std::string strSeconds;
    CCsvLine::AppendFixed(strSeconds, policy.Seconds(), 3);
    strLine.resize(strFile.size() + nType + static_cast<size_t>(strEncoding.GetLength()) + strSeconds.size() +
                   static_cast<size_t>(strNote.GetLength()) + kMostFixedChars + 5 * kMostDigits);
    char* const pLine = &strLine[0];
    char* p = Put(pLine, strFile.data(), strFile.size());
    p = Put(Put(p, ": "), pszType, nType);
    p = Put(Put(Put(p, ", "), strEncoding, static_cast<size_t>(strEncoding.GetLength())), ", ");
    p = PutCount(p, facts.wChannels);
    p = facts.wChannels == 1 ? Put(p, " channel, ") : Put(p, " channels, ");
    p = Put(PutCount(p, facts.dwSampleRate), " Hz, ");
    p = Put(PutCount(p, facts.dwNumBytes), " data bytes, ");
    p = Put(PutCount(p, facts.dwBytesPerSample), " bytes per sample, ");
    p = Put(Put(p, strSeconds.data(), strSeconds.size()), " s, ");
    p = Put(PutCount(p, policy.Frames()), " samples");
    if (!strNote.IsEmpty())
        p = Put(Put(Put(p, " ("), strNote, static_cast<size_t>(strNote.GetLength())), ")");
    strLine.resize(static_cast<size_t>(p - pLine));
}

}  // namespace

CInfoCommand::CInfoCommand()
    : CCommand({"info",
                "type, encoding, channels, rate and length of sound files",
                "FILE...",
                1,
                static_cast<size_t>(-1),
                "Asks the component for each FILE's facts and prints one line per file:\n"
                "its type, encoding, channels, sample rate, the data size and bytes per\n"
                "sample as the component's file query reports them, and the duration of\n"
                "the frames the file holds and their count, the samples (of each channel)\n"
                "the other commands read. A file that zoqain's other commands refuse is\n"
                "reported with the mark \"refused:\" and its cause; a file shorter than its\n"
                "header says with \"truncated:\" and both lengths. A file that cannot be\n"
                "read at all makes the exit status 1, with the cause and the component's\n"
                "text on standard error; the other files are still reported. FILE - is\n"
                "standard input, read to its end first.\n",
                {kChannelOption,
                 {"csv", nullptr,
                  "print CSV with the header row\n"
                  "file,type,rate,data_bytes,bytes_per_sample,seconds,\n"
                  "channels,encoding,bits_per_sample,frame_seconds,bytes_held,note,frames\n"
                  "(seconds as data_bytes at rate and bytes_per_sample;\n"
                  "frame_seconds the duration of the frames the file holds;\n"
                  "frames the samples of each channel as read)"}}})
{
}

int CInfoCommand::Run(const CArgParser& args)
{
    const bool bCsv = args.Has("csv");
    if (bCsv)
        CStandardOutput::Line("file,type,rate,data_bytes,bytes_per_sample,seconds,"
                              "channels,encoding,bits_per_sample,frame_seconds,bytes_held,note,frames");
    const int nChannel = CAudioSession::Channel(args);
    CZOQAudioInput component;
    int nStatus = 0;
    std::string strLine;
    for (const std::string& strOperand : args.Operands()) {
        const CInputFile input(strOperand);
        const CString strFile(input.Path().c_str());
        ZOQFILEFACTS facts;
        if (!component.GetFileFacts(strFile, &facts)) {
            CString strError;
            component.GetErrorString(strError);
            CStandardOutput::Flush();
            std::fprintf(stderr, "%s\n",
                         CCommandError::ForFile(input.Name(), static_cast<LPCTSTR>(CReadPolicy::InputCause(strFile)),
                                                static_cast<LPCTSTR>(strError))
                             .c_str());
            nStatus = 1;
            continue;
        }
        const CReadPolicy policy(facts, nChannel);
        if (bCsv)
            strLine = CsvRow(strOperand, policy);
        else
            TextLine(strLine, strOperand, policy);
        CStandardOutput::Line(strLine);
    }
    return nStatus;
}
