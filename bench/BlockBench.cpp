// Blocks per second: a WAVE file through the component in file input mode,
// driven by a message loop as a calling program drives it, against
// libsndfile reading and mean-removing the same file in the same run; and
// the cost of converting one block into the component's float vector.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileInputRuns.h"
#include "component/ZOQSession.h"
#include "vector/SampleConverter.h"

namespace {

const DWORD kRate = 16000;
const DWORD kBlockMs = 20;
const int kBlockSamples = 320;
const int kSeconds = 60;

void PutU32(std::ofstream& out, uint32_t v)
{
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(bytes, 4);
}

void PutU16(std::ofstream& out, uint16_t v)
{
    const char bytes[2] = {char(v), char(v >> 8)};
    out.write(bytes, 2);
}

// A minute of the shipped speech, tiled, as a plain 16-bit mono WAVE file.
std::string SpeechMinute()
{
    static const std::string strPath = [] {
        const std::string strSource = std::string(ZOQ_SOURCE_DIR) + "/samples/speech-16k.sph";
        std::ifstream in(strSource, std::ios::binary);
        std::vector<char> samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (samples.size() <= 1024)
            throw std::runtime_error("cannot read " + strSource);
        samples.erase(samples.begin(), samples.begin() + 1024);
        const uint32_t nData = kRate * 2 * kSeconds;
        const std::string strTarget = (zoqbench::AudioFolder() / "zoqain-bench-speech.wav").string();
        std::ofstream out(strTarget, std::ios::binary | std::ios::trunc);
        out.write("RIFF", 4);
        PutU32(out, 36 + nData);
        out.write("WAVEfmt ", 8);
        PutU32(out, 16);
        PutU16(out, 1);
        PutU16(out, 1);
        PutU32(out, kRate);
        PutU32(out, kRate * 2);
        PutU16(out, 2);
        PutU16(out, 16);
        out.write("data", 4);
        PutU32(out, nData);
        for (uint32_t nWritten = 0; nWritten < nData;) {
            const uint32_t nPart = std::min<uint32_t>(nData - nWritten, samples.size());
            out.write(samples.data(), nPart);
            nWritten += nPart;
        }
        return strTarget;
    }();
    return strPath;
}

void BM_ComponentFileInput(benchmark::State& state)
{
    const long long nBlocks = zoqbench::RunComponentFileInput(state, kRate, kBlockMs, SpeechMinute());
    state.SetItemsProcessed(nBlocks);
    state.SetBytesProcessed(nBlocks * kBlockSamples * 2);
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(nBlocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComponentFileInput)->Unit(benchmark::kMillisecond);

// The same blocks with libsndfile: read, convert, remove the mean.
void BM_SndfileMeanRemoved(benchmark::State& state)
{
    const long long nBlocks =
        zoqbench::RunSndfileFileInput(state, SpeechMinute(), kBlockSamples, zoqbench::MeanRemoval::plainLoop);
    state.SetItemsProcessed(nBlocks);
    state.SetBytesProcessed(nBlocks * kBlockSamples * 2);
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(nBlocks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SndfileMeanRemoved)->Unit(benchmark::kMillisecond);

// The component's conversion of one raw block into its vector, as
// FillDataVector makes it.
void BM_FillDataVector(benchmark::State& state)
{
    const DWORD dwRate = static_cast<DWORD>(state.range(0));
    const DWORD dwMs = static_cast<DWORD>(state.range(1));
    const int nSamples = CZOQSession::BlockSamplesFor(dwRate, dwMs);
    std::vector<short> samples(static_cast<size_t>(nSamples));
    for (int i = 0; i < nSamples; ++i)
        samples[i] = static_cast<short>((i * 7919) % 20000 - 10000);
    std::vector<float> block(samples.size());
    for (auto _ : state) {
        CSampleConverter::ToMeanRemovedFloats(samples.data(), block.data(), nSamples);
        benchmark::DoNotOptimize(block[0]);
    }
    state.SetItemsProcessed(state.iterations() * nSamples);
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * nSamples,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillDataVector)->Args({8000, 20})->Args({16000, 20})->Args({22050, 100});

}  // namespace

BENCHMARK_MAIN();
