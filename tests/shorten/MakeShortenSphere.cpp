// zoqtest_make_shorten IN.wav OUT: OUT becomes a WSJ-style SPHERE file of
// IN's samples (16-bit PCM WAVE of a canonical 44-byte header, of any
// channels), shorten-compressed by the tests' encoder, for the tests that
// are not written in C++.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zoqtest_make_shorten IN.wav OUT\n");
        return 2;
    }
    const std::vector<uint8_t> wave = zoqtest::ReadBytes(argv[1]);
    if (wave.size() < 44 || std::memcmp(wave.data(), "RIFF", 4) != 0) {
        std::fprintf(stderr, "zoqtest_make_shorten: %s: not a canonical WAVE file\n", argv[1]);
        return 1;
    }
    const uint32_t nRate = wave[24] | wave[25] << 8 | wave[26] << 16 | static_cast<uint32_t>(wave[27]) << 24;
    zoqtest::ShortenOptions options;
    options.nChannels = std::max(wave[22] | wave[23] << 8, 1);
    std::vector<int16_t> samples((wave.size() - 44) / 2);
    std::memcpy(samples.data(), wave.data() + 44, 2 * samples.size());
    zoqtest::WriteBytes(argv[2], zoqtest::ShortenSphere(nRate, samples, options));
    return 0;
}
