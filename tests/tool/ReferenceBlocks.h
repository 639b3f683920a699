// An independent reading of a 16-bit mono WAVE file, and the tests' block
// arithmetic (support/BlockOracle.h) that zoqain's output must match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/BlockOracle.h"

namespace zoqtool {

struct WaveSamples {
    uint32_t nRate = 0;
    std::vector<int16_t> samples;
};

// The samples of the file's "data" chunk; fails the test when there is none.
WaveSamples ReadWave16(const std::string& strPath);

using zoqtest::MeanRemovedBlocks;
using zoqtest::TruncatedSamples;

}  // namespace zoqtool
