#include "BlocksCommand.h"

#include <cstdint>
#include <cstdio>

#include "ArgParser.h"
#include "AudioSession.h"
#include "BlockLevel.h"
#include "CommandError.h"
#include "RawWriter.h"
#include "SvgWriter.h"

CBlocksCommand::CBlocksCommand() : CCommand("blocks", "the mean-removed blocks of a WAVE or TIMIT file", 1, 1) {}
CBlocksCommand::~CBlocksCommand() = default;


const char* CBlocksCommand::Help() const
{
    return "Usage: zoqain blocks FILE [--ms N] [--offset BYTES] [--count BYTES] [--csv]\n"
           "                          [--raw OUT] [--svg OUT]\n"
           "\n"
           "Reads FILE (WAVE or TIMIT, 16-bit mono) block by block in file input mode,\n"
           "at the file's own sample rate, and prints one line per block: its index,\n"
           "start time, RMS, peak, level in dB below full scale and an energy bar.\n"
           "Each block has its mean removed; the last one is padded with zeros.\n"
           "A summary line follows: blocks, seconds, and why the input stopped.\n"
           "\n"
           "Options:\n"
           "  --ms N          block duration in milliseconds (default 20)\n"
           "  --offset BYTES  start this many bytes after the first sample (WAVE only)\n"
           "  --count BYTES   read at most this many sample bytes (WAVE only; 0 = all)\n"
           "  --csv           print the blocks as CSV with the header row\n"
           "                  block,start_s,rms,peak,dbfs (the summary goes to standard error)\n"
           "  --raw OUT       write every delivered float, in order, to OUT as\n"
           "                  little-endian 32-bit floats, nothing else\n"
           "  --svg OUT       draw the waveform and the energy of each block into OUT\n"
           "  --help          show this text\n";
}

void CBlocksCommand::Declare(CArgParser& args) const
{
    args.AddValue("ms");
    args.AddValue("offset");
    args.AddValue("count");
    args.AddFlag("csv");
    args.AddValue("raw");
    args.AddValue("svg");
}

int CBlocksCommand::Run(const CArgParser& args)
{
    const std::string strFile = args.Operands()[0];
    SessionCycle cycle;
    cycle.nMode = MODE_FILE_INPUT;
    cycle.strFile = strFile;
    cycle.dwBufferTime = args.Number("ms", 20, 1, 10000);
    cycle.dwStartOffset = args.Number("offset", 0, 0, UINT32_MAX);
    cycle.dwByteCount = args.Number("count", 0, 0, UINT32_MAX);
    const bool bCsv = args.Has("csv");

    CAudioSession session;
    session.Create();
    const SoundFileFacts facts = session.QueryFile(strFile);
    cycle.dwSampleRate = facts.dwSampleRate;
    m_dRate = facts.dwSampleRate;
    // Block times count from the first sample of the file; TIMIT files are
    // always read whole.
    const bool bOffsetApplies = session.Component().DetectedFileType() == FILETYPE_WAVE;
    m_dStartSeconds = bOffsetApplies && m_dRate > 0 ? cycle.dwStartOffset / 2 / m_dRate : 0;

    m_pFormatter = std::make_unique<CBlockFormatter>(bCsv);
    if (args.Has("raw"))
        m_pRaw = std::make_unique<CRawWriter>(args.Text("raw"));
    if (args.Has("svg"))
        m_pSvg = std::make_unique<CSvgWriter>(strFile, m_dRate > 0 ? cycle.dwBufferTime / 1000.0 : 0);
    if (bCsv)
        std::printf("%s\n", m_pFormatter->Header().c_str());

    session.Run(cycle, *this);

    if (m_pRaw)
        m_pRaw->Close();
    if (m_pSvg && !m_pSvg->Write(args.Text("svg")))
        throw CCommandError("zoqain: cannot write " + args.Text("svg"));
    std::FILE* pSummary = bCsv ? stderr : stdout;
    std::fprintf(pSummary, "blocks: %lld, seconds: %.3f, stopped: %s\n", m_nBlocks,
                 m_dRate > 0 ? m_nSamples / m_dRate : 0.0, session.StopReasonText().c_str());
    return 0;
}

void CBlocksCommand::OnBlock(CAudioSession& /*session*/, CFloatVector& block)
{
    const CBlockLevel level(block);
    const double dStart = m_dStartSeconds + (m_dRate > 0 ? m_nSamples / m_dRate : 0);
    // One row text reused for every block, handed to the buffered stream whole.
    m_strRow.clear();
    m_pFormatter->AppendRow(m_strRow, m_nBlocks, dStart, level);
    std::fwrite(m_strRow.data(), 1, m_strRow.size(), stdout);
    if (m_pRaw)
        m_pRaw->Write(block);
    if (m_pSvg)
        m_pSvg->AddBlock(level);
    ++m_nBlocks;
    m_nSamples += block.GetSize();
}
