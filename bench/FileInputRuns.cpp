/*
 * Times whole passes over one sound file: each benchmark iteration opens it anew and takes blocks
 * until none are left, through the component's session or through libsndfile. Both runners return
 * the blocks of all iterations together, from which callers set their rates. On the libsndfile
 * side each block goes through MeanRemoved, which callers with a read loop of their own can share.
 */
#include "FileInputRuns.h"

#include <sndfile.h>

#include <algorithm>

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
            CZOQSession session(settings);
            while (auto block = session.Next()) {
                benchmark::DoNotOptimize(block.begin()[0]);
                ++nBlocks;
            }
        } catch (const CZOQSessionError& error) {
            // The loop ends here, but blocks counted before the error are still returned.
            state.SkipWithError(error.what());
            break;
        }
    }
    return nBlocks;
}

std::filesystem::path AudioFolder()
{
    // The folder is made on the first call only; if that throws, the next call tries again.
    static const std::filesystem::path folder = [] {
        std::filesystem::path path(ZOQ_BENCH_AUDIO_DIR);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

long long RunSndfileFileInput(benchmark::State& state, const std::string& strFile, int nBlockSamples,
                              MeanRemoval nRemoval)
{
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
            // A short last read leaves the previous block's samples in the tail. With 100 of 320
            // read, 220 become zeros and the mean still divides by 320.
            std::fill(samples.begin() + nRead, samples.end(), 0);
            MeanRemoved(samples, block, nRemoval);
            ++nBlocks;
        }
        sf_close(pFile);
    }
    return nBlocks;
}

// The block must already be at least as long as the samples, since neither branch resizes it.
void MeanRemoved(const std::vector<short>& samples, std::vector<float>& block, MeanRemoval nRemoval)
{
    if (nRemoval == MeanRemoval::componentKernel) {
        CSampleConverter::ToMeanRemovedFloats(samples.data(), block.data(), static_cast<int>(samples.size()));
        benchmark::DoNotOptimize(block.data());
        return;
    }
    double dSum = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        block[i] = samples[i];
        dSum += samples[i];
    }
    // Samples 1, 2 and 6 sum to 9, so the offset is -3 and the block becomes -2, -1, 3.
    const float fOffset = static_cast<float>(-(dSum / static_cast<double>(samples.size())));
    for (float& fValue : block)
        fValue += fOffset;
    benchmark::DoNotOptimize(block.data());
}

}  // namespace zoqbench
