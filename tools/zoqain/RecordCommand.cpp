/*
 * Runs a live session in record mode and writes each block it is handed back into that session.
 * When the session refuses a block, TakeBlock keeps the reason in m_strLimit and returns false;
 * Run looks at that string once RunLive has returned.
 */
#include "RecordCommand.h"

#include <cstdio>
#include <string>

#include "ArgParser.h"
#include "AudioSession.h"
#include "CommandError.h"

CRecordCommand::CRecordCommand()
    : CLiveCommand({"record", "live input recorded into a new WAVE file", "OUT.wav", 1, 1,
                    "Takes live input from the sound card and writes every delivered block\n"
                    "into the new WAVE file OUT.wav (16-bit mono): the blocks with their mean\n"
                    "removed, truncated toward zero. Ctrl-C stops cleanly and leaves a\n"
                    "complete, valid file. At the end it prints how many blocks went through\n"
                    "and how many overruns the driver recovered from. A recording that\n"
                    "reaches the WAVE file's limit of 2 GiB ends there, complete, with the\n"
                    "summary, says so, and exits with 1.\n",
                    LiveOptions()})
{
}

int CRecordCommand::Run(const CArgParser& args)
{
    m_strFile = args.Operands()[0];
    const int nStatus = RunLive(args, MODE_WAVE_INPUT_RECORD, m_strFile);
    // Empty means that no write was refused, so RunLive's status stands; otherwise the result is 1
    // whatever RunLive returned.
    if (m_strLimit.empty())
        return nStatus;
    // Flushed first so that text already printed comes before the message when both streams share
    // a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", m_strLimit.c_str());
    return 1;
}

bool CRecordCommand::TakeBlock(CAudioSession& session, const CZOQSession::Block& block)
{
    if (session.Write(block))
        return true;
    m_strLimit = CCommandError::ForFile(m_strFile, session.LimitCause() + "; the recording ends there");
    return false;
}
