// The decoding the readers hand a channel's samples out through: a second of
// 8 kHz stereo in each coding, decoded into the 16-bit samples of one
// channel, beside the copy of a mono 16-bit second the plain path makes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "files/SampleDecoder.h"

namespace {

const DWORD kFrames = 8000;

ZOQFILEFACTS StereoFacts(WORD wTag, WORD wBits)
{
    ZOQFILEFACTS facts = {};
    facts.nFileType = FILETYPE_WAVE;
    facts.wFormatTag = wTag;
    facts.wChannels = 2;
    facts.wBitsPerSample = wBits;
    facts.wBlockAlign = static_cast<WORD>(2 * (wBits / 8));
    return facts;
}

void BM_DecodeChannel(benchmark::State& state)
{
    const ZOQFILEFACTS facts = StereoFacts(static_cast<WORD>(state.range(0)), static_cast<WORD>(state.range(1)));
    CSampleDecoder decoder;
    if (!decoder.Set(facts, 2)) {
        state.SkipWithError("coding not decoded");
        return;
    }
    std::vector<BYTE> frames(kFrames * facts.wBlockAlign);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<BYTE>(i * 2654435761u >> 24);
    // Float samples within the scale, so that clipping is the rare case.
    if (facts.wFormatTag == 3)
        for (size_t i = 0; i + 3 < frames.size(); i += 4)
            frames[i + 3] = static_cast<BYTE>(0x3E | (frames[i + 3] & 0x80));
    std::vector<short> samples(kFrames);
    for (auto _ : state) {
        decoder.Decode(frames.data(), kFrames, samples.data());
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

void BM_DecodePlainCopy(benchmark::State& state)
{
    std::vector<short> stored(kFrames, 7), samples(kFrames);
    for (auto _ : state) {
        std::memcpy(samples.data(), stored.data(), sizeof(short) * kFrames);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

}  // namespace

// (format tag, bits): 16-bit, 8-bit, 24-bit, 32-bit PCM, 32 and 64-bit float, u-law, A-law.
BENCHMARK(BM_DecodeChannel)
    ->Args({1, 16})
    ->Args({1, 8})
    ->Args({1, 24})
    ->Args({1, 32})
    ->Args({3, 32})
    ->Args({3, 64})
    ->Args({7, 8})
    ->Args({6, 8});
BENCHMARK(BM_DecodePlainCopy);
