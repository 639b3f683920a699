/*
 * Computes the expected output in plain arithmetic: samples are cut into blocks, each block loses
 * its own mean, and floats go back to 16 bits one at a time.
 */
#include "support/BlockOracle.h"

#include <algorithm>
#include <cmath>

namespace zoqtest {

std::vector<float> MeanRemoved(const std::vector<int16_t>& block)
{
    double dSum = 0;
    for (int16_t nSample : block)
        dSum += nSample;
    const float fOffset = static_cast<float>(-(dSum / static_cast<double>(block.size())));
    std::vector<float> values;
    values.reserve(block.size());
    for (int16_t nSample : block)
        values.push_back(static_cast<float>(nSample) + fOffset);
    return values;
}

std::vector<float> MeanRemovedBlocks(const std::vector<int16_t>& samples, size_t nBlockSamples)
{
    std::vector<float> out;
    for (size_t nStart = 0; nStart < samples.size(); nStart += nBlockSamples) {
        // The padding zeros count towards the mean: {4, 4, 4} in blocks of 2 ends with the block
        // {4, 0}, whose mean is 2, so it gives 2 and -2.
        std::vector<int16_t> block(nBlockSamples, 0);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(nStart),
                    std::min(nBlockSamples, samples.size() - nStart), block.begin());
        const std::vector<float> values = MeanRemoved(block);
        out.insert(out.end(), values.begin(), values.end());
    }
    return out;
}

int16_t ClippedSample(float fValue)
{
    // Tested first because clamp passes a NaN through, and converting that to an integer is
    // undefined.
    if (std::isnan(fValue))
        return 0;
    return static_cast<int16_t>(std::clamp(std::trunc(static_cast<double>(fValue)), -32767.0, 32767.0));
}

std::vector<int16_t> TruncatedSamples(const std::vector<float>& values)
{
    std::vector<int16_t> out;
    out.reserve(values.size());
    for (float fValue : values)
        out.push_back(ClippedSample(fValue));
    return out;
}

}  // namespace zoqtest
