// File input passes shared by the benchmarks: the component driven by the
// library's session, as a calling program drives it, and libsndfile reading and
// mean-removing the same blocks. Each runs one pass per iteration of state and
// gives the number of blocks delivered.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "component/ZOQSession.h"

namespace zoqbench {

// How a libsndfile program removes a block's mean: a plain loop, or the
// component's own SIMD kernel, so that the two readers can be told apart from
// the two conversions.
enum class MeanRemoval { plainLoop, componentKernel };

// The bench's own folder for its audio, under the build folder; made on first use.
std::filesystem::path AudioFolder();

// Writes bytes as the whole file in one write() and puts it on the disk
// (fsync), as a file copied or recorded at once lies there. A file grown in
// small pieces is read back more than twice as slowly (the page cache holds it
// in small folios), which would slow every reader of it alike and hide their
// differences.
void WriteWhole(const std::string& strPath, const void* pBytes, size_t nBytes);

// The shipped 8 kHz speech tiled to ZOQ_BENCH_SECONDS (60 s unless set)
// under a header of dwRate, written in one piece once and kept between runs:
// a WAVE file, and a TIMIT file with its fields in TIMIT's order.
std::string SpeechWave(DWORD dwRate);
std::string SpeechTimit(DWORD dwRate);

long long RunComponentFileInput(benchmark::State& state, DWORD dwRate, DWORD dwMs, const std::string& strFile);
// libsndfile reading one block a call, as a program reading block by block would.
long long RunSndfileFileInput(benchmark::State& state, const std::string& strFile, int nBlockSamples,
                              MeanRemoval nRemoval);
// libsndfile reading kSndfileChunkFrames a call, the blocks cut out of each
// chunk and mean-removed with the component's kernel: libsndfile used as a
// careful program uses it.
const int kSndfileChunkFrames = 64 * 1024;
long long RunSndfileChunkedInput(benchmark::State& state, const std::string& strFile, int nBlockSamples);
// What a libsndfile program does with a block: convert, remove the mean.
void MeanRemoved(const std::vector<short>& samples, std::vector<float>& block, MeanRemoval nRemoval);

}  // namespace zoqbench
