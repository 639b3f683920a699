/*
 * Runs the sound card's input and keeps count of what comes in. RunLive sets the rate, limit and
 * meter first, because OnBlock uses them for the blocks that arrive while RunOnCard runs;
 * afterwards it prints the summary. The derived class's TakeBlock decides whether a block counts,
 * and the first refusal or the reached limit sets m_bDone and asks the session to stop. The
 * counters are not reset, so an object serves one run.
 */
#include "LiveCommand.h"

#include <cstdio>

#include "ArgParser.h"
#include "AudioSession.h"
#include "BlockFormatter.h"
#include "BlockLevel.h"
#include "DeviceStatistics.h"
#include "StandardOutput.h"

std::vector<COptionSpec> CLiveCommand::LiveOptions()
{
    return {{"rate", "HZ",
             "sample rate, one of ZOQAIN_WAVE_RATES (8000, 11025, 16000,\n"
             "22050, 32000, 44100, 48000 unless set; default 8000); a\n"
             "rate the card refuses is told with the rates it takes"},
            kBlockTimeOption,
            {"seconds", "S", "stop after S seconds of audio (default: run until Ctrl-C)"}};
}

int CLiveCommand::RunLive(const CArgParser& args, UINT nMode, const std::string& strFile)
{
    SessionCycle cycle;
    cycle.nMode = nMode;
    cycle.strFile = strFile;
    cycle.dwSampleRate = args.Number("rate", 8000, 1, 192000);
    cycle.dwBufferTime = args.Number("ms", 20, 1, 10000);
    m_dRate = cycle.dwSampleRate;
    m_dSeconds = args.Seconds("seconds", 0);
    m_bMeter = ZoqIsTerminal(2) != FALSE;

    CAudioSession session;
    const CDeviceStatistics before;
    session.RunOnCard(cycle, *this, true);
    const CDeviceStatistics after;
    // Ends the meter's line, which ShowLevel keeps rewriting with a carriage return.
    if (m_bMeter)
        std::fprintf(stderr, "\n");
    // A recording onto standard output keeps it for the samples.
    std::FILE* pSummary = CStandardOutput::Names(strFile) ? stderr : stdout;
    std::fprintf(pSummary, "blocks: %lld, seconds: %.3f, overruns: %s, stopped: %s\n", m_nBlocks, m_nSamples / m_dRate,
                 after.OverrunsSince(before).c_str(), session.StopReasonText().c_str());
    // Without --seconds a stop is the run's normal end; before them, a partial run.
    return m_dSeconds > 0 && session.Interrupted() && !m_bDone ? session.InterruptStatus() : 0;
}

void CLiveCommand::OnBlock(CAudioSession& session, const CZOQSession::Block& block)
{
    // Blocks that still arrive after the stop was asked for are neither taken nor counted.
    if (m_bDone)
        return;
    if (!TakeBlock(session, block)) {
        m_bDone = true;
        session.RequestStop();
        return;
    }
    ++m_nBlocks;
    m_nSamples += block.size();
    if (m_bMeter)
        ShowLevel(block);
    // Whole blocks are kept: 0.05 s at 8000 Hz is 400 samples, which blocks of 160 reach with the
    // third, at 480.
    if (m_dSeconds > 0 && m_nSamples >= m_dSeconds * m_dRate) {
        m_bDone = true;
        session.RequestStop();
    }
}

void CLiveCommand::ShowLevel(const CZOQSession::Block& block)
{
    const CBlockLevel level(block);
    std::fprintf(stderr, "\r%8.2f s |%-40s| %6.1f dB", m_nSamples / m_dRate,
                 CBlockFormatter::Bar(level.Dbfs(), 40).c_str(), level.Dbfs());
    std::fflush(stderr);
}
