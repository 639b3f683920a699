// Four threads reading four long files at once against one thread reading
// them one after another, each pass the same blocks: every session reads
// through readers of its own, so the threads should not wait for each
// other. Real time, one pass over all four files an iteration; run both side
// by side (--benchmark_filter=BM_Threads --benchmark_repetitions=N
// --benchmark_enable_random_interleaving) and compare the medians.
// Argument 0: WAVE files, 1: TIMIT files. ZOQ_BENCH_SECONDS sets their length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FileInputRuns.h"
#include "component/ZOQSession.h"

namespace {

const int kFiles = 4;

// Four copies of the bench's speech file, each a file of its own.
const std::vector<std::string>& Files(bool bTimit)
{
    static std::vector<std::string> files[2];
    std::vector<std::string>& these = files[bTimit ? 1 : 0];
    if (these.empty()) {
        const std::string strSource = bTimit ? zoqbench::SpeechTimit(8000) : zoqbench::SpeechWave(8000);
        std::ifstream in(strSource, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int i = 0; i < kFiles; ++i) {
            const std::filesystem::path path(strSource + ".thread" + std::to_string(i));
            if (!std::filesystem::exists(path) || std::filesystem::file_size(path) != bytes.size())
                zoqbench::WriteWhole(path.string(), bytes.data(), bytes.size());
            these.push_back(path.string());
        }
    }
    return these;
}

// The blocks of one file folded into a sum of their bits, which any
// difference in any block changes; 0 when the session fails.
uint64_t ReadFile(const std::string& strFile, long long* pnBlocks)
{
    // Counted here and stored once: the threads' counts share a cache line.
    uint64_t nSum = 0;
    long long nBlocks = 0;
    try {
        CZOQSession session(strFile.c_str());
        while (auto block = session.Next()) {
            // Each sample's bits weighed by its place: a sum the compiler
            // vectorises, so that the check costs little beside the reading.
            uint64_t nBlockSum = 0;
            for (int i = 0; i < block.size(); ++i) {
                uint32_t nBits;
                std::memcpy(&nBits, block.begin() + i, sizeof nBits);
                nBlockSum += static_cast<uint64_t>(nBits) * static_cast<uint64_t>(2 * i + 1);
            }
            nSum = nSum * 1000003 + nBlockSum;
            ++nBlocks;
        }
    } catch (const CZOQSessionError&) {
        return 0;
    }
    *pnBlocks = nBlocks;
    return nSum;
}

// What a pass gave: each file's sum, and the blocks of all.
struct Pass {
    std::vector<uint64_t> sums = std::vector<uint64_t>(kFiles, 0);
    std::vector<long long> blocks = std::vector<long long>(kFiles, 0);
};

Pass OneAfterAnother(const std::vector<std::string>& files)
{
    Pass pass;
    for (int i = 0; i < kFiles; ++i)
        pass.sums[static_cast<size_t>(i)] =
            ReadFile(files[static_cast<size_t>(i)], &pass.blocks[static_cast<size_t>(i)]);
    return pass;
}

Pass AtOnce(const std::vector<std::string>& files)
{
    Pass pass;
    std::vector<std::thread> threads;
    for (int i = 0; i < kFiles; ++i)
        threads.emplace_back([&, i] {
            pass.sums[static_cast<size_t>(i)] =
                ReadFile(files[static_cast<size_t>(i)], &pass.blocks[static_cast<size_t>(i)]);
        });
    for (std::thread& thread : threads)
        thread.join();
    return pass;
}

// The first pass of one thread is the truth every pass of either kind must give.
void RunPasses(benchmark::State& state, Pass (*pfnPass)(const std::vector<std::string>&))
{
    const std::vector<std::string>& files = Files(state.range(0) != 0);
    static const Pass truth[2] = {OneAfterAnother(Files(false)), OneAfterAnother(Files(true))};
    const Pass& expected = truth[state.range(0) != 0 ? 1 : 0];
    long long nBlocks = 0;
    for (auto _ : state) {
        const Pass pass = pfnPass(files);
        if (pass.sums != expected.sums || pass.blocks != expected.blocks) {
            state.SkipWithError("a pass gave other blocks than one thread alone");
            break;
        }
        for (long long n : pass.blocks)
            nBlocks += n;
    }
    state.SetItemsProcessed(nBlocks);
}

void BM_ThreadsOneAfterAnother(benchmark::State& state)
{
    RunPasses(state, OneAfterAnother);
}

void BM_ThreadsFourAtOnce(benchmark::State& state)
{
    RunPasses(state, AtOnce);
}

BENCHMARK(BM_ThreadsOneAfterAnother)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadsFourAtOnce)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
