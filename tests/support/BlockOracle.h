// The block arithmetic that every test holds the library's output to, written
// out plainly once: each sample as a float, the sum in double, the offset
// -(sum / n) rounded to float and added to each element in float; a value
// written back truncated toward zero and clipped to -32767..32767, not a
// number as silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zoqtest {

// One block's delivered floats.
std::vector<float> MeanRemoved(const std::vector<int16_t>& block);
// The delivered floats of every block of nBlockSamples samples, in order, the
// last one padded with zeros.
std::vector<float> MeanRemovedBlocks(const std::vector<int16_t>& samples, size_t nBlockSamples);

// What WriteBuffer stores for one float, and for each of many.
int16_t ClippedSample(float fValue);
std::vector<int16_t> TruncatedSamples(const std::vector<float>& values);

}  // namespace zoqtest
