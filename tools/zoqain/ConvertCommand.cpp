/*
 * Copies the audio of one file into a new WAVE file through a file input session. Run checks the
 * input, works out how many samples are due, creates the writer and starts the session, which
 * hands its blocks back to OnBlock. OnBlock writes them and keeps the counts that Run reports
 * afterwards. The writer has three ends: Close after success, CloseInterrupted after a signal and
 * Abandon after an exception from the session. The counts start at 0 with the object and are not
 * reset, so one object serves one run.
 */
#include "ConvertCommand.h"

#include <cstdio>

#include "ArgParser.h"
#include "AudioSession.h"
#include "CommandError.h"
#include "InputFile.h"
#include "ProgressBar.h"
#include "StandardOutput.h"
#include "WaveOutput.h"

CConvertCommand::CConvertCommand()
    : CCommand({"convert",
                "a WAVE or TIMIT file into a new WAVE file, block by block",
                "IN OUT",
                2,
                2,
                "Reads IN (WAVE or TIMIT, as blocks reads it) in file input mode and writes\n"
                "each block, as it arrives, into the new WAVE file OUT at IN's rate: the\n"
                "block with its mean removed, truncated toward zero and clipped to\n"
                "-32767..32767. OUT holds exactly as many samples as IN; memory stays\n"
                "one block whatever IN's length. OUT is checked before anything is\n"
                "read. IN - is standard input, read to its end first; OUT - is standard\n"
                "output (then nothing else is printed there). A progress bar with the\n"
                "time done and the total is drawn on standard error when it is a\n"
                "terminal. OUT takes the place of a file of its name only when the run\n"
                "succeeds: a failed run (a read error, a full disk) leaves that file as\n"
                "it was and nothing of its own. Ctrl-C, SIGTERM (or SIGQUIT) or SIGHUP\n"
                "stops the run with status 130, 143 or 129, and leaves OUT so too;\n"
                "standard output keeps the first part of IN it got.\n",
                {kBlockTimeOption, kChannelOption}})
{
}

// Defined here because the header only declares CWaveOutput, and the unique_ptr needs the complete
// type to delete it.
CConvertCommand::~CConvertCommand() = default;

int CConvertCommand::Run(const CArgParser& args)
{
    const std::string strOut = CStandardOutput::PathFor(args.Operands()[1]);
    // The default of 20 is also stated in the help text of kBlockTimeOption; the two must change
    // together.
    const DWORD dwBufferTime = args.Number("ms", 20, 1, 10000);
    const CInputFile input(args.Operands()[0]);
    const std::string& strIn = input.Path();
    // Must come before the writer is made, so that a clash of IN and OUT ends the run with no
    // output begun.
    CCommandError::ThrowIf(strOut, CReadPolicy::SameFileCause(strIn.c_str(), strOut.c_str()));

    CAudioSession session;
    const int nChannel = CAudioSession::Channel(args);
    const CReadPolicy policy = CAudioSession::QueryReadable(strIn, nChannel);
    const DWORD dwSampleRate = policy.GetFacts().dwSampleRate;
    // A sample is two bytes, and an odd last byte is dropped: 32001 bytes give 16000 samples.
    // OnBlock uses this count as its limit.
    m_nToWrite = static_cast<long long>(policy.ReadableBytes() / 2);
    if (m_nToWrite == 0)
        throw CCommandError(CCommandError::ForFile(strIn, "no samples; nothing was written"));
    m_pWriter = std::make_unique<CWaveOutput>(args.Operands()[1], dwSampleRate, dwBufferTime, m_nToWrite);

    CProgressBar progress("convert", m_nToWrite, dwSampleRate);
    // OnBlock draws through this pointer, so it has to be set before the session runs. The bar is
    // local to Run, which is why the pointer is cleared once the session is over.
    m_pProgress = &progress;
    SessionCycle reading;
    reading.dwSampleRate = dwSampleRate;
    reading.dwBufferTime = dwBufferTime;
    reading.nMode = MODE_FILE_INPUT;
    reading.strFile = strIn;
    reading.nChannel = nChannel;
    reading.facts = policy.GetFacts();
    try {
        session.Run(reading, *this);
    } catch (...) {
        m_pWriter->Abandon();  // a failed run leaves OUT as it was
        throw;
    }
    progress.Finish();
    m_pProgress = nullptr;
    // Decided before Close, which is the end of a complete run; an interrupted one needs
    // CloseInterrupted instead.
    if (session.Interrupted())
        return ReportInterrupted(session, input.Name(), dwSampleRate);
    // The last bytes and the sizes go to the disk at the close.
    m_pWriter->Close();
    // When OUT is standard output, this line would land in the middle of the audio data's stream.
    if (!m_pWriter->ToStandardOutput())
        std::printf("blocks: %lld, seconds: %.3f, written: %s\n", m_nBlocks,
                    static_cast<double>(m_nWritten) / dwSampleRate, m_pWriter->Name().c_str());
    return 0;
}

int CConvertCommand::ReportInterrupted(const CAudioSession& session, const std::string& strIn, DWORD dwSampleRate) const
{
    m_pWriter->CloseInterrupted(m_nWritten, m_nToWrite, dwSampleRate, strIn);
    return session.InterruptStatus();
}

void CConvertCommand::OnBlock(CAudioSession& session, const CZOQSession::Block& block)
{
    ++m_nBlocks;
    const long long nLeft = m_nToWrite - m_nWritten;
    // Trims what goes past the input's end. With 16100 samples due and blocks of 320, 50 blocks
    // leave 100, so the next block gives 100 samples and later ones none, though they still count
    // as blocks. The comparison is made in long long, and the narrowing is harmless because the
    // result is at most one block.
    const int nTake = static_cast<int>(nLeft < block.size() ? nLeft : block.size());
    if (nTake <= 0)
        return;
    try {
        m_pWriter->Write(block.begin(), nTake);
    } catch (const CCommandError& error) {
        // The failure is handed to the session as text instead of being thrown through its
        // callback. Returning here keeps m_nWritten at the samples whose write succeeded.
        session.Fail(error.what());
        return;
    }
    m_nWritten += nTake;
    m_pProgress->Update(m_nWritten);
}
