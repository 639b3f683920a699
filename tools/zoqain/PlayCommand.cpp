/*
 * Plays one file and counts the blocks that come back. Run queries the file's facts before the run
 * on the card, since they supply the rate of the cycle; OnBlock then counts blocks and moves the
 * progress bar until RunOnCard returns. The summary comes last, from the same counters.
 */
#include "PlayCommand.h"

#include <cstdio>

#include "ArgParser.h"
#include "AudioSession.h"
#include "DeviceStatistics.h"
#include "InputFile.h"
#include "ProgressBar.h"

CPlayCommand::CPlayCommand()
    : CCommand({"play",
                "a WAVE or TIMIT file played through the sound card",
                "FILE",
                1,
                1,
                "Plays FILE (WAVE or TIMIT, at a rate of ZOQAIN_WAVE_RATES)\n"
                "through the sound card at the file's own rate. Each block is handed over after it\n"
                "has played; progress is shown on standard error when it is a terminal.\n"
                "Ctrl-C stops cleanly. At the end it prints how many blocks were played\n"
                "and how many underruns the driver recovered from. A file is read as\n"
                "blocks reads it; a rate the card does not take is refused with\n"
                "the rates it takes. FILE - is standard input, read to its end first.\n",
                {kBlockTimeOption, kChannelOption}})
{
}

int CPlayCommand::Run(const CArgParser& args)
{
    // Must outlive the run: for standard input the path names a spooled file that goes with this
    // object.
    const CInputFile input(args.Operands()[0]);
    SessionCycle cycle;
    cycle.nMode = MODE_FILE_PLAYBACK;
    cycle.strFile = input.Path();
    cycle.dwBufferTime = args.Number("ms", 20, 1, 10000);
    cycle.nChannel = CAudioSession::Channel(args);

    CAudioSession session;
    const CReadPolicy policy = CAudioSession::QueryReadable(cycle.strFile, cycle.nChannel);
    const ZOQFILEFACTS& facts = policy.GetFacts();
    cycle.dwSampleRate = facts.dwSampleRate;
    cycle.facts = facts;
    // Two bytes make a sample: 32000 readable bytes give a total of 16000, the unit in which
    // OnBlock counts.
    const long long nTotalSamples = static_cast<long long>(policy.ReadableBytes() / 2);

    CProgressBar progress("play", nTotalSamples, facts.dwSampleRate);
    // Set before the run, because OnBlock uses the pointer without a test, and cleared after it,
    // because the bar is a local.
    m_pProgress = &progress;
    const CDeviceStatistics before;
    session.RunOnCard(cycle, *this, false);
    const CDeviceStatistics after;
    // Wipes the bar before the summary is printed.
    progress.Finish();
    m_pProgress = nullptr;

    const double dRate = facts.dwSampleRate;
    std::printf("blocks: %lld, seconds: %.3f, underruns: %s, stopped: %s\n", m_nBlocks,
                dRate > 0 ? m_nSamples / dRate : 0.0, after.UnderrunsSince(before).c_str(),
                session.StopReasonText().c_str());
    return session.Interrupted() ? session.InterruptStatus() : 0;
}

void CPlayCommand::OnBlock(CAudioSession& /*session*/, const CZOQSession::Block& block)
{
    ++m_nBlocks;
    m_nSamples += block.size();
    m_pProgress->Update(m_nSamples);
}
