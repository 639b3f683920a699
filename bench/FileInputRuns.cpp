/*
 * Delivers an audio file's blocks as mean-removed floats by two routes, a component session or
 * libsndfile, under the benchmark's timed loop, and counts them. The libsndfile passes read 16-bit
 * samples into buffers reused across iterations, cut or pad them to the block size and convert
 * them, through MeanRemoved or the component's kernel. Counts add up over the iterations, and a
 * file that fails to open marks the run as skipped and ends the loop. WriteWhole and AudioFolder
 * stand apart from these passes and report failure by exception.
 */
#include "FileInputRuns.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "vector/SampleConverter.h"

namespace zoqbench {

long long RunComponentFileInput(benchmark::State& state, DWORD dwRate, DWORD dwMs, const std::string& strFile)
{
    CZOQSession::Settings settings;
    settings.strFile = strFile;
    settings.dwSampleRate = dwRate;
    settings.dwBufferTime = dwMs;
    long long nBlocks = 0;
    for (auto _ : state) {
        try {
            // Built inside the loop, so opening and closing the file are timed with the reading,
            // as sf_open and sf_close are in the libsndfile passes.
            CZOQSession session(settings);
            while (auto block = session.Next()) {
                benchmark::DoNotOptimize(block.begin()[0]);
                ++nBlocks;
            }
        } catch (const CZOQSessionError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    return nBlocks;
}

std::filesystem::path AudioFolder()
{
    // The folder is made during the static's initialisation; if that throws, the next call tries
    // again.
    static const std::filesystem::path folder = [] {
        std::filesystem::path path(ZOQ_BENCH_AUDIO_DIR);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void WriteWhole(const std::string& strPath, const void* pBytes, size_t nBytes)
{
    // O_TRUNC empties an existing file at once, so a write that fails later leaves a partial file,
    // not the old one.
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write " + strPath + ": " + std::strerror(errno));
    const char* pAt = static_cast<const char*>(pBytes);
    // One call unless the kernel takes less (it caps a write near 2 GiB).
    for (size_t nLeft = nBytes; nLeft > 0;) {
        const ssize_t nDone = ::write(fd, pAt, nLeft);
        if (nDone <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + strPath + ": " + std::strerror(errno));
        }
        pAt += nDone;
        nLeft -= static_cast<size_t>(nDone);
    }
    const bool bSynced = ::fsync(fd) == 0;
    ::close(fd);
    if (!bSynced)
        throw std::runtime_error("cannot put " + strPath + " on the disk: " + std::strerror(errno));
}

long long RunSndfileFileInput(benchmark::State& state, const std::string& strFile, int nBlockSamples,
                              MeanRemoval nRemoval)
{
    // Allocated before the loop, so that the passes don't pay for it.
    std::vector<short> samples(static_cast<size_t>(nBlockSamples));
    std::vector<float> block(samples.size());
    long long nBlocks = 0;
    for (auto _ : state) {
        SF_INFO info = {};
        SNDFILE* pFile = sf_open(strFile.c_str(), SFM_READ, &info);
        if (pFile == nullptr) {
            state.SkipWithError("sf_open failed");
            break;
        }
        sf_count_t nRead;
        while ((nRead = sf_read_short(pFile, samples.data(), nBlockSamples)) > 0) {
            // A short read leaves the previous block's samples behind it: with 160 asked and 100
            // read, 100 to 159 are zeroed. The mean is still taken over all 160.
            std::fill(samples.begin() + nRead, samples.end(), 0);
            MeanRemoved(samples, block, nRemoval);
            ++nBlocks;
        }
        sf_close(pFile);
    }
    return nBlocks;
}

long long RunSndfileChunkedInput(benchmark::State& state, const std::string& strFile, int nBlockSamples)
{
    const size_t nBlock = static_cast<size_t>(nBlockSamples);
    // A chunk and the part of a block left over from the one before.
    std::vector<short> chunk(kSndfileChunkFrames + nBlock);
    std::vector<float> block(nBlock);
    long long nBlocks = 0;
    for (auto _ : state) {
        SF_INFO info = {};
        SNDFILE* pFile = sf_open(strFile.c_str(), SFM_READ, &info);
        if (pFile == nullptr) {
            state.SkipWithError("sf_open failed");
            break;
        }
        size_t nHeld = 0;
        sf_count_t nRead;
        // Fewer than nBlock samples are held here, so a full chunk fits behind them.
        while ((nRead = sf_read_short(pFile, chunk.data() + nHeld, kSndfileChunkFrames)) > 0) {
            nHeld += static_cast<size_t>(nRead);
            size_t nAt = 0;
            // With blocks of 160, a first read of 65536 gives 409 blocks and leaves 96 samples;
            // the next full read makes 65632, giving 410 blocks and leaving 32.
            for (; nAt + nBlock <= nHeld; nAt += nBlock, ++nBlocks) {
                CSampleConverter::ToMeanRemovedFloats(chunk.data() + nAt, block.data(), nBlockSamples);
                benchmark::DoNotOptimize(block.data());
            }
            // The remainder must move to the front, where the next read appends to it. If no block
            // was cut, nAt is 0 and the data stays in place.
            std::memmove(chunk.data(), chunk.data() + nAt, (nHeld - nAt) * sizeof(short));
            nHeld -= nAt;
        }
        // The last block, short, padded with silence as the component pads it.
        if (nHeld > 0) {
            std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(nHeld), chunk.begin() + nBlockSamples, 0);
            CSampleConverter::ToMeanRemovedFloats(chunk.data(), block.data(), nBlockSamples);
            benchmark::DoNotOptimize(block.data());
            ++nBlocks;
        }
        sf_close(pFile);
    }
    return nBlocks;
}

void MeanRemoved(const std::vector<short>& samples, std::vector<float>& block, MeanRemoval nRemoval)
{
    if (nRemoval == MeanRemoval::componentKernel) {
        CSampleConverter::ToMeanRemovedFloats(samples.data(), block.data(), static_cast<int>(samples.size()));
        benchmark::DoNotOptimize(block.data());
        return;
    }
    // Summed in double, which holds sums of 16-bit samples exactly at such lengths. Samples 1, 2,
    // 3, 6 sum to 12, so the offset is -3 and the block becomes -2, -1, 0, 3.
    double dSum = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        block[i] = samples[i];
        dSum += samples[i];
    }
    const float fOffset = static_cast<float>(-(dSum / static_cast<double>(samples.size())));
    for (float& fValue : block)
        fValue += fOffset;
    benchmark::DoNotOptimize(block.data());
}

}  // namespace zoqbench
