#include "BlocksCommand.h"

#include <climits>
#include <cstdio>

#include "ArgParser.h"
#include "AudioSession.h"
#include "BlockLevel.h"
#include "CommandError.h"
#include "InputFile.h"
#include "RawWriter.h"
#include "StandardOutput.h"
#include "SvgWriter.h"
#include "UsageError.h"

CBlocksCommand::CBlocksCommand()
    : CCommand({"blocks",
                "the mean-removed blocks of a WAVE or TIMIT file",
                "FILE",
                1,
                1,
                "Reads FILE (WAVE or TIMIT: 16-bit, 8-bit, u-law, A-law, 24 and 32-bit\n"
                "PCM and float, these on the 16-bit scale; SPHERE also with shorten-\n"
                "compressed samples as WSJ ships them) block by block in file input\n"
                "mode, at the file's own sample rate, and prints one line per block: its\n"
                "index, start time, RMS, peak, level in dB below full scale and an energy\n"
                "bar. Each block has its mean removed; the last one is padded with zeros.\n"
                "A summary line follows: blocks, seconds, and why the input stopped.\n"
                "A file with more than one channel and no --channel, a coding not read, a\n"
                "header that contradicts itself or a SPHERE header in TIMIT's order that\n"
                "is short of its fields is refused; a SPHERE header in another order is\n"
                "read by its fields' names and big-endian samples are swapped; a file\n"
                "shorter than its header says is read as far as it goes, with a warning.\n"
                "FILE - is standard input, read to its end first.\n",
                {kBlockTimeOption,
                 kChannelOption,
                 {"offset", "BYTES",
                  "start this many bytes after the first sample (WAVE only;\n"
                  "even, below 2147483648)"},
                 {"count", "BYTES",
                  "read at most this many sample bytes (WAVE only; 0 = all;\n"
                  "even, below 2147483648)"},
                 {"csv", nullptr,
                  "print the blocks as CSV with the header row\n"
                  "block,start_s,rms,peak,dbfs (the summary goes to standard error)"},
                 {"summary", nullptr, "print only the summary line"},
                 {"raw", "OUT",
                  "write every delivered float, in order, to OUT as\n"
                  "little-endian 32-bit floats, nothing else (- for\n"
                  "standard output; the lines then go to standard error)"},
                 {"svg", "OUT",
                  "draw the waveform and the energy of each block into OUT,\n"
                  "with a time axis and a dBFS scale"},
                 {"width", "PIXELS", "width of the SVG's plot (default 1000)"},
                 {"from", "S", "draw the blocks from S seconds on (default 0)"},
                 {"to", "S", "draw the blocks up to S seconds (default: the end)"}}})
{
}

CBlocksCommand::~CBlocksCommand() = default;

DWORD CBlocksCommand::SampleBytes(const CArgParser& args, const char* pszName)
{
    // An absent option gives 0, which passes the check for even numbers below.
    const DWORD dwBytes = args.Number(pszName, 0, 0, INT_MAX);
    if (dwBytes % 2 != 0)
        throw CUsageError(std::string("--") + pszName + " needs an even number of bytes (whole 16-bit samples), not " +
                          std::to_string(dwBytes));
    return dwBytes;
}

int CBlocksCommand::Run(const CArgParser& args)
{
    m_bLinesAside = args.Has("raw") && CStandardOutput::Names(args.Text("raw"));
    const CInputFile input(args.Operands()[0]);
    const std::string& strFile = input.Path();
    SessionCycle cycle;
    cycle.nMode = MODE_FILE_INPUT;
    cycle.strFile = strFile;
    cycle.dwBufferTime = args.Number("ms", 20, 1, 10000);
    cycle.dwStartOffset = SampleBytes(args, "offset");
    cycle.dwByteCount = SampleBytes(args, "count");
    cycle.nChannel = CAudioSession::Channel(args);
    const bool bCsv = args.Has("csv");
    m_bLines = !args.Has("summary");

    CAudioSession session;
    const CReadPolicy policy = CAudioSession::QueryReadable(strFile, cycle.nChannel);
    CCommandError::ThrowIf(strFile, policy.RangeCause(cycle.dwStartOffset, cycle.dwByteCount, args.Has("offset"),
                                                      args.Has("count"), "--offset", "--count"));
    cycle.dwSampleRate = policy.GetFacts().dwSampleRate;
    cycle.facts = policy.GetFacts();
    m_dRate = cycle.dwSampleRate;
    // Block times count from the first sample of the file.
    const DWORD dwStartSample = cycle.dwStartOffset / 2;
    m_dStartSeconds = m_dRate > 0 ? dwStartSample / m_dRate : 0;
    OpenOutputs(args, input, cycle);

    m_pFormatter = std::make_unique<CBlockFormatter>(bCsv);
    if (bCsv && m_bLines)
        Print(m_pFormatter->Header() + "\n");

    session.Run(cycle, *this);

    if (m_pRaw)
        m_pRaw->Close();
    if (m_pSvg)
        m_pSvg->Write(args.Text("svg"));
    char szSummary[160];
    std::snprintf(szSummary, sizeof szSummary, "blocks: %lld, seconds: %.3f, stopped: %s", m_nBlocks,
                  m_dRate > 0 ? m_nSamples / m_dRate : 0.0, session.StopReasonText().c_str());
    if (bCsv && m_bLines)
        std::fprintf(stderr, "%s\n", szSummary);
    else
        Print(std::string(szSummary) + "\n");
    // What a stopped run printed is only the first part of the file.
    return session.Interrupted() ? session.InterruptStatus() : 0;
}

// With the floats on standard output, the lines go to standard error.
void CBlocksCommand::Print(const std::string& strText) const
{
    if (m_bLinesAside)
        std::fputs(strText.c_str(), stderr);
    else
        CStandardOutput::Write(strText);
}

// Every output is checked before the first block is read.
void CBlocksCommand::OpenOutputs(const CArgParser& args, const CInputFile& input, const SessionCycle& cycle)
{
    const std::string& strFile = input.Path();
    if (args.Has("raw")) {
        const std::string strRaw = CStandardOutput::PathFor(args.Text("raw"));
        CCommandError::ThrowIf(strRaw, CReadPolicy::SameFileCause(strFile.c_str(), strRaw.c_str()));
        m_pRaw = std::make_unique<CRawWriter>(strRaw);
    }
    const bool bDrawing = args.Has("width") || args.Has("from") || args.Has("to");
    if (!args.Has("svg")) {
        if (bDrawing)
            throw CUsageError("--width, --from and --to shape the picture of --svg");
        return;
    }
    const std::string strSvg = args.Text("svg");
    CCommandError::ThrowIf(strSvg, CReadPolicy::SameFileCause(strFile.c_str(), strSvg.c_str()));
    CCommandError::ThrowIf(strSvg, CReadPolicy::OutputCause(strSvg.c_str()));
    SvgView view;
    view.nWidth = static_cast<int>(args.Number("width", 1000, 100, 100000));
    view.dFrom = args.Text("from", "0") == "0" ? 0 : args.Seconds("from", 0);
    view.dTo = args.Seconds("to", 0);
    if (view.dTo > 0 && view.dTo <= view.dFrom)
        throw CUsageError("--to must come after --from");
    m_pSvg = std::make_unique<CSvgWriter>(input.Name(), m_dRate > 0 ? cycle.dwBufferTime / 1000.0 : 0, view);
}

void CBlocksCommand::OnBlock(CAudioSession& /*session*/, const CZOQSession::Block& block)
{
    if (m_pRaw)
        m_pRaw->Write(block);
    // The block's level is for the rows and the picture; the summary alone needs none.
    if (m_bLines || m_pSvg) {
        const CBlockLevel level(block);
        const double dStart = m_dStartSeconds + (m_dRate > 0 ? m_nSamples / m_dRate : 0);
        if (m_bLines) {
            // One row text reused for every block, handed to the buffered stream whole.
            m_strRow.clear();
            m_pFormatter->AppendRow(m_strRow, m_nBlocks, dStart, level);
            Print(m_strRow);
        }
        if (m_pSvg)
            m_pSvg->AddBlock(dStart, level);
    }
    ++m_nBlocks;
    m_nSamples += block.size();
}
