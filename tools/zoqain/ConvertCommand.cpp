#include "ConvertCommand.h"

#include <cstdio>

#include "ArgParser.h"
#include "AudioSession.h"
#include "CommandError.h"
#include "ProgressBar.h"

CConvertCommand::CConvertCommand()
    : CCommand({"convert", "a WAVE or TIMIT file into a new WAVE file, block by block", "IN OUT.wav", 2, 2,
                "Reads IN (WAVE or TIMIT, as blocks reads it) in file input mode and writes\n"
                "each block, as it arrives, into the new WAVE file OUT.wav at IN's rate:\n"
                "the block with its mean removed, truncated toward zero and clipped to\n"
                "-32767..32767. OUT.wav holds exactly as many samples as IN; memory stays\n"
                "one block whatever IN's length. OUT.wav is checked before anything is\n"
                "read. A progress bar with the time done and the total is drawn on\n"
                "standard error when it is a terminal. Ctrl-C, SIGTERM (or SIGQUIT) or\n"
                "SIGHUP stops the run with status 130, 143 or 129; OUT.wav is then a\n"
                "valid file holding only the first part of IN.\n",
                {kBlockTimeOption, kChannelOption}})
{
}

int CConvertCommand::Run(const CArgParser& args)
{
    const std::string strIn = args.Operands()[0];
    m_strOut = args.Operands()[1];
    const DWORD dwBufferTime = args.Number("ms", 20, 1, 10000);
    CCommandError::ThrowIf(m_strOut, CReadPolicy::SameFileCause(strIn.c_str(), m_strOut.c_str()));

    CAudioSession session;
    const int nChannel = CAudioSession::Channel(args);
    const CReadPolicy policy = CAudioSession::QueryReadable(strIn, nChannel);
    const DWORD dwSampleRate = policy.GetFacts().dwSampleRate;
    m_nToWrite = static_cast<long long>(policy.ReadableBytes() / 2);
    if (m_nToWrite == 0)
        throw CCommandError(CCommandError::ForFile(strIn, "no samples; nothing was written"));
    OpenOutput(dwSampleRate);

    CProgressBar progress("convert", m_nToWrite, dwSampleRate);
    m_pProgress = &progress;
    SessionCycle reading;
    reading.dwSampleRate = dwSampleRate;
    reading.dwBufferTime = dwBufferTime;
    reading.nMode = MODE_FILE_INPUT;
    reading.strFile = strIn;
    reading.nChannel = nChannel;
    reading.facts = policy.GetFacts();
    session.Run(reading, *this);
    progress.Finish();
    m_pProgress = nullptr;
    // The last bytes and the sizes go to the disk at the close.
    try {
        m_pWriter->Close();
    } catch (const CZOQSessionError& error) {
        throw CCommandError(CCommandError::ForFailedWrite(m_strOut, error.ComponentText()));
    }

    if (session.Interrupted())
        return ReportInterrupted(session, strIn, dwSampleRate);
    std::printf("blocks: %lld, seconds: %.3f, written: %s\n", m_nBlocks,
                static_cast<double>(m_nWritten) / dwSampleRate, m_strOut.c_str());
    return 0;
}

void CConvertCommand::OpenOutput(DWORD dwSampleRate)
{
    CZOQSession::Settings output;
    output.nMode = MODE_FILE_OUTPUT;
    output.strFile = m_strOut;
    output.dwSampleRate = dwSampleRate;
    try {
        m_pWriter = std::make_unique<CZOQSession>(output);
    } catch (const CZOQSessionError& error) {
        throw CCommandError(CAudioSession::Message(error));
    }
}

int CConvertCommand::ReportInterrupted(const CAudioSession& session, const std::string& strIn,
                                       DWORD dwSampleRate) const
{
    std::fflush(stdout);
    std::fprintf(stderr, "zoqain: %s: interrupted; it holds only the first %.3f s of the %.3f s of %s\n",
                 m_strOut.c_str(), static_cast<double>(m_nWritten) / dwSampleRate,
                 static_cast<double>(m_nToWrite) / dwSampleRate, strIn.c_str());
    return session.InterruptStatus();
}

void CConvertCommand::OnBlock(CAudioSession& session, const CZOQSession::Block& block)
{
    ++m_nBlocks;
    const long long nLeft = m_nToWrite - m_nWritten;
    const int nTake = static_cast<int>(nLeft < block.size() ? nLeft : block.size());
    if (nTake <= 0)
        return;
    try {
        m_pWriter->Write(block.begin(), nTake);
    } catch (const CZOQSessionError& error) {
        session.Fail(CAudioSession::Message(error));
        return;
    }
    m_nWritten += nTake;
    m_pProgress->Update(m_nWritten);
}
