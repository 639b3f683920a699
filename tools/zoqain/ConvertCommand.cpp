#include "ConvertCommand.h"

#include <cstdio>
#include <cstring>

#include "ArgParser.h"
#include "AudioSession.h"
#include "CommandError.h"
#include "ProgressBar.h"
#include "vector/FloatVector.h"


CConvertCommand::CConvertCommand() : CCommand("convert", "a WAVE or TIMIT file into a new WAVE file, block by block", 2, 2) {}

const char* CConvertCommand::Help() const
{
    return "Usage: zoqain convert IN OUT.wav [--ms N]\n"
           "\n"
           "Reads IN (WAVE or TIMIT, 16-bit mono) in file input mode and writes every\n"
           "block into the new WAVE file OUT.wav in file output mode, at IN's rate.\n"
           "The written samples are the blocks with their mean removed, truncated\n"
           "toward zero and clipped to -32767..32767; the last block is padded with\n"
           "zeros. A progress bar is drawn on standard error when it is a terminal.\n"
           "The blocks are held in memory between reading and writing (4 bytes a\n"
           "sample).\n"
           "\n"
           "Options:\n"
           "  --ms N    block duration in milliseconds (default 20)\n"
           "  --help    show this text\n";
}

void CConvertCommand::Declare(CArgParser& args) const { args.AddValue("ms"); }

int CConvertCommand::Run(const CArgParser& args)
{
    const std::string strIn = args.Operands()[0];
    const std::string strOut = args.Operands()[1];
    const DWORD dwBufferTime = args.Number("ms", 20, 1, 10000);

    CAudioSession session;
    session.Create();
    const SoundFileFacts facts = session.QueryFile(strIn);
    const DWORD dwBytesPerBlockGuess = facts.dwSampleRate / 1000 * dwBufferTime * 2;
    m_nTotalBlocks = dwBytesPerBlockGuess ? facts.dwDataBytes / dwBytesPerBlockGuess + 1 : 0;
    CProgressBar progress("convert", 2 * m_nTotalBlocks);
    m_pProgress = &progress;

    SessionCycle reading;
    reading.dwSampleRate = facts.dwSampleRate;
    reading.dwBufferTime = dwBufferTime;
    reading.nMode = MODE_FILE_INPUT;
    reading.strFile = strIn;
    session.Run(reading, *this);

    if (m_nBlocks == 0)
        throw CCommandError("zoqain: " + strIn + " holds no samples; nothing was written.");
    m_nTotalBlocks = m_nBlocks;
    SessionCycle writing = reading;
    writing.nMode = MODE_FILE_OUTPUT;
    writing.strFile = strOut;
    m_bWriting = true;
    session.Run(writing, *this);
    progress.Finish();
    m_pProgress = nullptr;

    std::printf("blocks: %lld, seconds: %.3f, written: %s\n", m_nBlocks,
                facts.dwSampleRate ? static_cast<double>(m_samples.size()) / facts.dwSampleRate : 0.0,
                strOut.c_str());
    return 0;
}

void CConvertCommand::OnBlock(CAudioSession& /*session*/, CFloatVector& block)
{
    m_nBlockSamples = block.GetSize();
    m_samples.insert(m_samples.end(), block.GetData(), block.GetData() + block.GetSize());
    ++m_nBlocks;
    m_pProgress->Update(m_nBlocks);
}

void CConvertCommand::OnStarted(CAudioSession& session)
{
    if (m_bWriting)
        WriteBlocks(session);
}

void CConvertCommand::WriteBlocks(CAudioSession& session)
{
    if (m_nBlockSamples > 0) {
        CFloatVector block;
        block.SetSize(m_nBlockSamples, 1);
        for (long long i = 0; i < m_nBlocks; ++i) {
            std::memcpy(block.GetData(), &m_samples[static_cast<size_t>(i) * m_nBlockSamples],
                        sizeof(float) * m_nBlockSamples);
            if (!session.Component().WriteBuffer(&block)) {
                session.Fail(session.ErrorText());
                return;
            }
            m_pProgress->Update(m_nTotalBlocks + i + 1);
        }
    }
    session.RequestStop();
}
