/*
 * Reports the operands in turn: CInputFile gives a path the library can read, the component fills
 * the facts, and CReadPolicy derives from them and the chosen channel the encoding, duration,
 * frame count and note. One of two formatters then makes the line, as CSV or as text. A file whose
 * facts cannot be had is told on standard error and sets the exit status to 1, without ending the
 * loop. A file with a note still counts as reported and leaves the status alone.
 */
#include "InfoCommand.h"

#include <cstdio>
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

// The order of the fields must match the header row that Run prints. The file is named by its
// operand, so standard input appears as "-".
std::string CsvRow(const std::string& strFile, const CReadPolicy& policy)
{
    const ZOQFILEFACTS& facts = policy.GetFacts();
    // Bytes per second, for the seconds column: 32000 data bytes at 8000 Hz and 2 bytes per sample
    // give 32000 / 16000 = 2.000. A rate or width of 0 gives 0 there instead of a division by
    // zero. The frame_seconds column comes from the policy instead and can differ.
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

// Built by appending into the room of the line before, without printf: on a
// thousand small files the formatting of the lines was a third of the
// program's own work.
void TextLine(std::string& strLine, const std::string& strFile, const CReadPolicy& policy)
{
    const ZOQFILEFACTS& facts = policy.GetFacts();
    // One local each, so that the text and the length given to append come from the same string.
    const CString strEncoding = policy.Encoding();
    const CString strNote = policy.Note();
    strLine.assign(strFile);
    strLine += ": ";
    strLine += CZOQSession::FileTypeName(facts.nFileType);
    strLine += ", ";
    strLine.append(strEncoding, static_cast<size_t>(strEncoding.GetLength()));
    strLine += ", ";
    CCsvLine::AppendInteger(strLine, facts.wChannels);
    strLine += facts.wChannels == 1 ? " channel, " : " channels, ";
    CCsvLine::AppendInteger(strLine, facts.dwSampleRate);
    strLine += " Hz, ";
    CCsvLine::AppendInteger(strLine, facts.dwNumBytes);
    strLine += " data bytes, ";
    CCsvLine::AppendInteger(strLine, facts.dwBytesPerSample);
    strLine += " bytes per sample, ";
    CCsvLine::AppendFixed(strLine, policy.Seconds(), 3);
    strLine += " s, ";
    CCsvLine::AppendInteger(strLine, static_cast<long long>(policy.Frames()));
    strLine += " samples";
    if (!strNote.IsEmpty()) {
        strLine += " (";
        strLine.append(strNote, static_cast<size_t>(strNote.GetLength()));
        strLine += ")";
    }
}

}  // namespace

// Takes one operand or more: the largest size_t stands for no upper limit.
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
    // Declared outside the loop so that TextLine can reuse its room from file to file.
    std::string strLine;
    for (const std::string& strOperand : args.Operands()) {
        // Lives for one turn of the loop: a spooled standard input is closed at the end of the
        // turn, so everything that reads strFile has to happen before that.
        const CInputFile input(strOperand);
        const CString strFile(input.Path().c_str());
        ZOQFILEFACTS facts;
        if (!component.GetFileFacts(strFile, &facts)) {
            CString strError;
            component.GetErrorString(strError);
            // Lines of the files before this one may still be waiting in the buffer; flushing
            // keeps them ahead of the error.
            CStandardOutput::Flush();
            std::fprintf(stderr, "%s\n",
                         CCommandError::ForFile(input.Name(), static_cast<LPCTSTR>(CReadPolicy::InputCause(strFile)),
                                                static_cast<LPCTSTR>(strError))
                             .c_str());
            // Stays 1 whatever the later files bring.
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
