// The block arithmetic in every form this processor runs, bit for bit against
// the tests' plain reading of it (support/BlockOracle.h): convert, sum in
// double, add the negated mean; truncate and clip one value at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/BlockOracle.h"
#include "vector/SampleConverter.h"

namespace {

const int kLengths[] = {
    1,  2,  3,  4,  5,  6,  7,   8,   9,     10,    11,
    12, 13, 14, 15, 16, 17, 160, 161, 11025, 600001};  // the last one empties the 32-bit sums more than once

std::vector<CSampleConverter::Form> Forms()
{
    std::vector<CSampleConverter::Form> forms;
    for (CSampleConverter::Form nForm :
         {CSampleConverter::formScalar, CSampleConverter::formSse2, CSampleConverter::formAvx2}) {
        if (CSampleConverter::HasForm(nForm))
            forms.push_back(nForm);
    }
    return forms;
}

// Blocks that reach the 16-bit extremes: all at one end, alternating ends,
// a step, and noise with the extremes mixed in.
std::vector<std::vector<short>> SampleBlocks(int nLength)
{
    std::mt19937 random(static_cast<unsigned>(nLength));
    std::uniform_int_distribution<int> anySample(-32768, 32767);
    std::vector<std::vector<short>> blocks(5, std::vector<short>(static_cast<size_t>(nLength)));
    for (int i = 0; i < nLength; ++i) {
        blocks[0][i] = 32767;
        blocks[1][i] = -32768;
        blocks[2][i] = i % 2 ? -32768 : 32767;
        blocks[3][i] = i < nLength / 2 ? -32768 : 1;
        blocks[4][i] = i % 5 == 0 ? (i % 10 ? 32767 : -32768) : static_cast<short>(anySample(random));
    }
    return blocks;
}

// Values at and around every edge of the clip, the specials, and noise far
// beyond the range.
std::vector<float> ClipValues(int nLength)
{
    const float kInf = std::numeric_limits<float>::infinity();
    const float edges[] = {0.0f,
                           -0.0f,
                           0.5f,
                           -0.5f,
                           1.9f,
                           -1.9f,
                           32766.99f,
                           32767.0f,
                           32767.9f,
                           32768.0f,
                           -32767.0f,
                           -32767.5f,
                           -32768.0f,
                           -32768.9f,
                           40000.0f,
                           -40000.0f,
                           3.0e38f,
                           -3.0e38f,
                           kInf,
                           -kInf,
                           std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min(),
                           2147483648.0f,
                           -2147483904.0f};
    std::mt19937 random(static_cast<unsigned>(nLength) + 7);
    std::uniform_real_distribution<float> anyValue(-70000.0f, 70000.0f);
    std::vector<float> values(static_cast<size_t>(nLength));
    const size_t nEdges = sizeof edges / sizeof edges[0];
    for (int i = 0; i < nLength; ++i)
        values[i] = i % 3 == 2 ? anyValue(random) : edges[(static_cast<size_t>(i) * 7) % nEdges];
    return values;
}

TEST(SampleConverter, EveryFormRemovesTheMeanAsDescribed)
{
    for (CSampleConverter::Form nForm : Forms()) {
        for (int nLength : kLengths) {
            for (const std::vector<short>& samples : SampleBlocks(nLength)) {
                const std::vector<float> expected = zoqtest::MeanRemoved(samples);
                // One spare element each side: the pass writes exactly its block,
                // and it also reads samples that are not 16-byte aligned.
                std::vector<short> shifted(samples.size() + 1);
                std::memcpy(shifted.data() + 1, samples.data(), samples.size() * sizeof(short));
                std::vector<float> values(samples.size() + 2, 12345.0f);
                CSampleConverter::ToMeanRemovedFloats(shifted.data() + 1, values.data() + 1, nLength, nForm);
                ASSERT_EQ(0, std::memcmp(expected.data(), values.data() + 1, expected.size() * sizeof(float)))
                    << "form " << nForm << ", length " << nLength << ", first sample " << samples[0];
                EXPECT_EQ(12345.0f, values.front());
                EXPECT_EQ(12345.0f, values.back());
            }
        }
    }
}

// The block path's pipelined form: each block converted with the offset
// taken in the pass over the block before, the first with MeanOffset's.
// The blocks lying one after another (one sample off a 4-byte boundary),
// converted in one run, each into a row of its own; the block after the last
// run's offset taken, or not.
void ExpectTheSameBitsInOneRun(const std::vector<std::vector<short>>& blocks, CSampleConverter::Form nForm)
{
    const int nLength = static_cast<int>(blocks[0].size());
    std::vector<short> joined(1);
    for (const std::vector<short>& block : blocks)
        joined.insert(joined.end(), block.begin(), block.end());
    const short* pFirst = joined.data() + 1;
    for (BOOL bNextHeld : {FALSE, TRUE}) {
        const int nRun = static_cast<int>(blocks.size()) - (bNextHeld ? 1 : 0);
        std::vector<std::vector<float>> rows(static_cast<size_t>(nRun),
                                             std::vector<float>(blocks[0].size() + 2, 12345.0f));
        std::vector<float*> pRows;
        for (std::vector<float>& row : rows)
            pRows.push_back(row.data() + 1);
        const float fAfter =
            CSampleConverter::ToOffsetFloatsRun(pFirst, pRows.data(), nLength, nRun,
                                                CSampleConverter::MeanOffset(pFirst, nLength), bNextHeld, nForm);
        for (int i = 0; i < nRun; ++i) {
            const std::vector<float> expected = zoqtest::MeanRemoved(blocks[static_cast<size_t>(i)]);
            const std::vector<float>& row = rows[static_cast<size_t>(i)];
            ASSERT_EQ(0, std::memcmp(expected.data(), row.data() + 1, expected.size() * sizeof(float)))
                << "form " << nForm << ", length " << nLength << ", block " << i << " of a run";
            EXPECT_EQ(12345.0f, row.front());
            EXPECT_EQ(12345.0f, row.back());
        }
        const float fExpected = bNextHeld ? CSampleConverter::MeanOffset(blocks.back().data(), nLength) : 0.0f;
        EXPECT_EQ(fExpected, fAfter) << "the offset of the block after the run";
    }
}

TEST(SampleConverter, EveryFormGivesTheSameBitsWithTheOffsetTakenAhead)
{
    for (CSampleConverter::Form nForm : Forms()) {
        for (int nLength : kLengths) {
            const std::vector<std::vector<short>> blocks = SampleBlocks(nLength);
            float fOffset = CSampleConverter::MeanOffset(blocks[0].data(), nLength);
            for (size_t i = 0; i < blocks.size(); ++i) {
                const std::vector<float> expected = zoqtest::MeanRemoved(blocks[i]);
                std::vector<float> values(blocks[i].size() + 2, 12345.0f);
                const short* pNext = i + 1 < blocks.size() ? blocks[i + 1].data() : nullptr;
                fOffset = CSampleConverter::ToOffsetFloats(blocks[i].data(), values.data() + 1, nLength, fOffset, pNext,
                                                           nForm);
                ASSERT_EQ(0, std::memcmp(expected.data(), values.data() + 1, expected.size() * sizeof(float)))
                    << "form " << nForm << ", length " << nLength << ", block " << i;
                EXPECT_EQ(12345.0f, values.front());
                EXPECT_EQ(12345.0f, values.back());
            }
            EXPECT_EQ(0.0f, fOffset) << "no next block, no offset";
            ExpectTheSameBitsInOneRun(blocks, nForm);
        }
    }
    EXPECT_EQ(0.0f, CSampleConverter::MeanOffset(nullptr, 0));
}

TEST(SampleConverter, EveryFormClipsAsDescribed)
{
    for (CSampleConverter::Form nForm : Forms()) {
        for (int nLength : kLengths) {
            const std::vector<float> values = ClipValues(nLength);
            std::vector<short> expected(values.size());
            for (size_t i = 0; i < values.size(); ++i)
                expected[i] = zoqtest::ClippedSample(values[i]);
            std::vector<short> samples(values.size() + 2, 777);
            CSampleConverter::ToClippedSamples(values.data(), samples.data() + 1, nLength, nForm);
            ASSERT_EQ(0, std::memcmp(expected.data(), samples.data() + 1, expected.size() * sizeof(short)))
                << "form " << nForm << ", length " << nLength;
            EXPECT_EQ(777, samples.front());
            EXPECT_EQ(777, samples.back());
        }
    }
}

TEST(SampleConverter, TheBestFormIsOneThisProcessorRuns)
{
    EXPECT_TRUE(CSampleConverter::HasForm(CSampleConverter::formScalar));
    EXPECT_TRUE(CSampleConverter::HasForm(CSampleConverter::BestForm()));
#if defined(__x86_64__)
    EXPECT_TRUE(CSampleConverter::HasForm(CSampleConverter::formSse2));
    EXPECT_EQ(__builtin_cpu_supports("avx2") != 0, CSampleConverter::HasForm(CSampleConverter::formAvx2) != 0);
#endif
}

}  // namespace
