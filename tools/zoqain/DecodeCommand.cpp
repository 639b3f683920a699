/*
 * Copies the stored samples of a file into a new WAVE file by a plain loop of read and write,
 * without a session or its blocks. Run checks the input and opens the sample reader before it
 * creates the output, so a refused or empty input ends the run with no output begun. The loop ends
 * at the end of the samples, at a signal or by an exception, and the first two choose between
 * Close and CloseInterrupted. The reader and the writer are locals of Run, so the command keeps no
 * state of its own between calls.
 */
#include "DecodeCommand.h"

#include <cstdio>
#include <vector>

#include "ArgParser.h"
#include "AudioSession.h"
#include "CommandError.h"
#include "InputFile.h"
#include "InterruptHandler.h"
#include "ProgressBar.h"
#include "StandardOutput.h"
#include "WaveOutput.h"
#include "files/StoredSamples.h"

namespace {
// One second of samples a write: few calls, little memory.
const DWORD kPieceMs = 1000;
}  // namespace

// Two operands are both the least and the most, so Run can index Operands() at 0 and 1. There is
// no --ms, as the size of a piece does not show in the result.
CDecodeCommand::CDecodeCommand()
    : CCommand({"decode",
                "the samples a WAVE or TIMIT file stores, into a new WAVE file",
                "IN OUT",
                2,
                2,
                "Writes the samples IN stores into the new 16-bit mono WAVE file OUT at\n"
                "IN's rate, as they are: one channel of a file of several, u-law and\n"
                "A-law expanded, 8-bit samples scaled, a SPHERE file's in either byte\n"
                "order and its shorten-compressed samples (as WSJ ships them) decoded,\n"
                "without blocks and without the mean removed, bit for bit as libsndfile\n"
                "reads them, so that other tools can read them (zoqain decode --channel 1\n"
                "F.sph - | sox -t wav - ...). IN - is standard input, read to its end\n"
                "first; OUT - is standard output (then nothing else is printed there). A\n"
                "file that zoqain's other commands refuse is refused with its cause, and\n"
                "so is one of more than 16 bits a sample, which this would cut (convert\n"
                "reads it on the 16-bit scale). OUT takes the place of a file of its name\n"
                "only when the run succeeds: a failed run (a corrupt shorten stream, a\n"
                "full disk) leaves that file as it was and nothing of its own. Ctrl-C,\n"
                "SIGTERM (or SIGQUIT) or SIGHUP stops the run with status 130, 143 or\n"
                "129, and leaves OUT so too; standard output keeps the first part of IN\n"
                "it got.\n",
                {kChannelOption}})
{
}

int CDecodeCommand::Run(const CArgParser& args)
{
    // Resolved for the comparison with IN below; the writer is given the operand as it was typed.
    const std::string strOut = CStandardOutput::PathFor(args.Operands()[1]);
    const int nChannel = CAudioSession::Channel(args);
    const CInputFile input(args.Operands()[0]);
    CCommandError::ThrowIf(strOut, CReadPolicy::SameFileCause(input.Path().c_str(), strOut.c_str()));

    const CReadPolicy policy = CAudioSession::QueryStored(input.Path(), nChannel);
    // A reference into policy, which therefore has to live as long as facts is used, down to the
    // last line printed.
    const ZOQFILEFACTS& facts = policy.GetFacts();
    CStoredSamples samples;
    if (!samples.Open(input.Path().c_str(), facts, nChannel))
        throw CCommandError(CCommandError::ForFile(input.Path(), static_cast<LPCTSTR>(samples.GetError())));
    // Taken before the first read, while what is left is still the whole. The progress bar and the
    // report of an interrupted run need this total.
    const long long nTotal = static_cast<long long>(samples.Left());
    if (nTotal == 0)
        throw CCommandError(CCommandError::ForFile(input.Path(), "no samples; nothing was written"));
    // Polled by the loop between pieces, so a signal takes effect once the piece in hand is
    // written, and nWritten then matches what the output was given.
    CInterruptHandler interrupt;
    CWaveOutput output(args.Operands()[1], facts.dwSampleRate, kPieceMs, samples.Left());

    CProgressBar progress("decode", nTotal, facts.dwSampleRate);
    // The writer's own block size sets the buffer, so a read brings at most one of its blocks.
    std::vector<short> piece(static_cast<size_t>(output.BlockSamples()));
    long long nWritten = 0;
    while (!interrupt.Interrupted()) {
        const LONG lRead = samples.Read(piece.data(), static_cast<LONG>(piece.size()));
        // A negative count is a failed read, with the cause in GetError, and must not be taken for
        // the end of the samples, which is 0. A stream that breaks halfway thus fails the run
        // instead of giving a short file that looks complete.
        if (lRead < 0)
            throw CCommandError(CCommandError::ForFile(input.Path(), static_cast<LPCTSTR>(samples.GetError())));
        if (lRead == 0)
            break;
        // The count is lRead, not the buffer's size: with 16000 samples a piece, a file of 40000
        // is written as 16000, 16000 and 8000 if the reads come back full. A CCommandError from
        // here goes straight to RunCommand, as no session stands between.
        output.Write(piece.data(), static_cast<int>(lRead));
        nWritten += lRead;
        progress.Update(nWritten);
    }
    progress.Finish();
    // Asked again after the loop, because a signal may also come during the last read; the run
    // then counts as interrupted even though the samples had run out.
    if (interrupt.Interrupted()) {
        output.CloseInterrupted(nWritten, nTotal, facts.dwSampleRate, input.Name());
        return CAudioSession::StatusOf(interrupt);
    }
    // Comes before the summary, so that a close that throws is not preceded by a line claiming the
    // file was written.
    output.Close();
    if (!output.ToStandardOutput())
        std::printf("samples: %lld, seconds: %.3f, written: %s\n", nWritten,
                    static_cast<double>(nWritten) / facts.dwSampleRate, output.Name().c_str());
    return 0;
}
