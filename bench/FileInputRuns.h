// File input passes shared by the benchmarks: the component driven by the
// library's session, as a calling program drives it, and libsndfile reading and
// mean-removing the same blocks. Each runs one pass per iteration of state and
// gives the number of blocks delivered.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "component/ZOQSession.h"

namespace zoqbench {

long long RunComponentFileInput(benchmark::State& state, DWORD dwRate, DWORD dwMs, const std::string& strFile);
long long RunSndfileFileInput(benchmark::State& state, const std::string& strFile, int nBlockSamples);
// What a libsndfile program does with a block: convert, remove the mean.
void MeanRemoved(const std::vector<short>& samples, std::vector<float>& block);

}  // namespace zoqbench
