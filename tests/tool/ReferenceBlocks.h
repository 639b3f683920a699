// An independent reading of a 16-bit mono WAVE file and of the block
// arithmetic that zoqain's output must match: samples as floats, the sum in
// double, the offset -(sum / n) rounded to float, each element plus the
// offset in float, the last block padded with zeros.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoqtool {

struct WaveSamples {
    uint32_t nRate = 0;
    std::vector<int16_t> samples;
};

// The samples of the file's "data" chunk; fails the test when there is none.
WaveSamples ReadWave16(const std::string& strPath);

// The delivered floats of every block of nBlockSamples samples, in order.
std::vector<float> MeanRemovedBlocks(const std::vector<int16_t>& samples, size_t nBlockSamples);

// What WriteBuffer stores for each float: truncated toward zero, clipped to
// -32767..32767.
std::vector<int16_t> TruncatedSamples(const std::vector<float>& values);

}  // namespace zoqtool
