#include "ReferenceBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/TestSupport.h"

namespace zoqtool {

namespace {
uint32_t U32(const std::vector<uint8_t>& bytes, size_t nAt)
{
    return bytes[nAt] | bytes[nAt + 1] << 8 | bytes[nAt + 2] << 16 | static_cast<uint32_t>(bytes[nAt + 3]) << 24;
}
}  // namespace

WaveSamples ReadWave16(const std::string& strPath)
{
    const std::vector<uint8_t> bytes = zoqtest::ReadBytes(strPath);
    WaveSamples wave;
    EXPECT_GE(bytes.size(), 12u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    for (size_t nAt = 12; nAt + 8 <= bytes.size();) {
        const uint32_t nSize = U32(bytes, nAt + 4);
        const size_t nBody = nAt + 8;
        if (std::memcmp(&bytes[nAt], "fmt ", 4) == 0) {
            wave.nRate = U32(bytes, nBody + 4);
            EXPECT_EQ(1, bytes[nBody + 2]) << "mono";
            EXPECT_EQ(16, bytes[nBody + 14]) << "16-bit";
        } else if (std::memcmp(&bytes[nAt], "data", 4) == 0) {
            const size_t nAvailable = std::min<size_t>(nSize, bytes.size() - nBody);
            wave.samples.resize(nAvailable / 2);
            for (size_t i = 0; i < wave.samples.size(); ++i)
                wave.samples[i] = static_cast<int16_t>(bytes[nBody + 2 * i] | bytes[nBody + 2 * i + 1] << 8);
            return wave;
        }
        nAt = nBody + nSize + (nSize & 1);
    }
    ADD_FAILURE() << strPath << " has no data chunk";
    return wave;
}

std::vector<float> MeanRemovedBlocks(const std::vector<int16_t>& samples, size_t nBlockSamples)
{
    std::vector<float> out;
    for (size_t nStart = 0; nStart < samples.size(); nStart += nBlockSamples) {
        std::vector<float> block(nBlockSamples, 0.0f);
        double dSum = 0;
        for (size_t i = 0; i < nBlockSamples && nStart + i < samples.size(); ++i) {
            block[i] = static_cast<float>(samples[nStart + i]);
            dSum += samples[nStart + i];
        }
        const float fOffset = static_cast<float>(-(dSum / static_cast<double>(nBlockSamples)));
        for (float& fValue : block)
            fValue = fValue + fOffset;
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::vector<int16_t> TruncatedSamples(const std::vector<float>& values)
{
    std::vector<int16_t> out;
    for (float fValue : values) {
        double dValue = std::trunc(static_cast<double>(fValue));
        dValue = std::isnan(dValue) ? 0 : std::min(32767.0, std::max(-32767.0, dValue));
        out.push_back(static_cast<int16_t>(dValue));
    }
    return out;
}

}  // namespace zoqtool
