/*
 * Reads a WAVE file back without the library's own reader, walking the chunks from byte 12 until
 * it meets the data. Its checks record test failures but do not stop the walk.
 */
#include "ReferenceBlocks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/TestSupport.h"

namespace zoqtool {

namespace {
uint32_t U32(const std::vector<uint8_t>& bytes, size_t nAt)
{
    // Only the top byte needs the cast, as shifting it by 24 could overflow an int.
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
            // A size field larger than the file is cut to the bytes present.
            const size_t nAvailable = std::min<size_t>(nSize, bytes.size() - nBody);
            wave.samples.resize(nAvailable / 2);
            for (size_t i = 0; i < wave.samples.size(); ++i)
                wave.samples[i] = static_cast<int16_t>(bytes[nBody + 2 * i] | bytes[nBody + 2 * i + 1] << 8);
            return wave;
        }
        // Chunks start on even offsets, so a 5-byte body moves on by 8 + 5 + 1 = 14.
        nAt = nBody + nSize + (nSize & 1);
    }
    ADD_FAILURE() << strPath << " has no data chunk";
    return wave;
}

}  // namespace zoqtool
