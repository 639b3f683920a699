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

long long RunComponentFileInput(benchmark::State& state, DWORD dwRate, DWORD dwMs, const std::string& strFile);
long long RunSndfileFileInput(benchmark::State& state, const std::string& strFile, int nBlockSamples,
                              MeanRemoval nRemoval);
// What a libsndfile program does with a block: convert, remove the mean.
void MeanRemoved(const std::vector<short>& samples, std::vector<float>& block, MeanRemoval nRemoval);

}  // namespace zoqbench
