// The shorten decoder against the tests' encoder (written from the format's
// description) and against Debian's ffmpeg on the same streams: speech,
// silence, full-scale noise, every predictor, bit shift, several block
// sizes, both versions; and streams that are corrupt or end early, which
// fail with their cause instead of giving noise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "files/ShortenDecoder.h"
#include "files/WaveFile.h"
#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"

using zoqtest::ShortenOptions;

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<int16_t> Samples;

// A stream in memory, handed out in pieces of a fixed size.
class MemorySource : public CShortenSource {
public:
    // The stream is kept by reference, so the bytes have to outlive the source. nPiece must be
    // above 0: a piece of nothing would look like the end.
    MemorySource(const Bytes& bytes, LONG nPiece) : m_bytes(bytes), m_nPiece(nPiece) {}
    LONG ReadStream(BYTE* pBuffer, LONG nBytes) override
    {
        const size_t nLeft = m_bytes.size() - m_nAt;
        // Gives the least of what is left, what is asked for and the piece size, so a request may
        // be answered short before the end. Only when nothing is left does it return 0, which
        // tells the decoder that the stream is over. m_nAt grows by this amount and so never
        // passes the size, which keeps the subtraction above from wrapping.
        const size_t n = std::min({nLeft, static_cast<size_t>(nBytes), static_cast<size_t>(m_nPiece)});
        std::copy(m_bytes.begin() + static_cast<long>(m_nAt), m_bytes.begin() + static_cast<long>(m_nAt + n), pBuffer);
        m_nAt += n;
        return static_cast<LONG>(n);
    }

private:
    const Bytes& m_bytes;
    LONG m_nPiece;
    size_t m_nAt = 0;
};

// Everything the stream holds, asked for nAsk samples at a time; the failure's
// text in *pError.
Samples DecodeAll(const Bytes& stream, LONG nAsk = 333, LONG nPiece = CShortenDecoder::kInputBytes,
                  std::string* pError = nullptr)
{
    CShortenDecoder decoder;
    MemorySource source(stream, nPiece);
    Samples out;
    std::vector<short> block(static_cast<size_t>(nAsk));
    // A full block says nothing about the end, so the loop goes on until an answer is short or
    // negative. 777 samples come as 333, 333 and 111; if the total is a multiple of nAsk, one more
    // call gives 0 and ends it.
    for (;;) {
        const LONG n = decoder.Decode(source, block.data(), nAsk);
        if (n < 0) {
            // What was decoded before the failure is still returned. On success *pError is left
            // alone, so callers start with an empty string.
            if (pError != nullptr)
                *pError = static_cast<LPCTSTR>(decoder.GetError());
            return out;
        }
        out.insert(out.end(), block.begin(), block.begin() + n);
        if (n < nAsk) {
            // A short answer is allowed only at the stream's end, never because the source handed
            // out a small piece.
            EXPECT_TRUE(decoder.AtEnd());
            return out;
        }
    }
}

Samples Speech()
{
    const Bytes wave = zoqtest::ReadBytes(std::string(ZOQ_SOURCE_DIR) + "/samples/speech-16k.wav");
    // Takes the header as 44 bytes and the rest as 16-bit mono. The bytes are copied as they are,
    // which gives the right values on a little-endian machine.
    Samples samples((wave.size() - 44) / 2);
    std::memcpy(samples.data(), wave.data() + 44, 2 * samples.size());
    return samples;
}

Samples Noise(size_t n, int nLowZeroBits = 0)
{
    // The fixed seed gives the same values on each call, so the expected and the encoded samples
    // match and a shorter noise is the beginning of a longer one.
    std::mt19937 random(19);
    std::uniform_int_distribution<int> value(-32768, 32767);
    Samples out(n);
    for (int16_t& s : out)
        s = static_cast<int16_t>(value(random) & ~((1 << nLowZeroBits) - 1));
    return out;
}

struct Fixture {
    const char* pszName;
    Samples samples;
    ShortenOptions options;
};

// Fields not named here keep the encoder's defaults. Where kShortenQlpc is used, nMaxLpc has to
// cover the coefficients in lpc: 2 for {48, -16}, 8 for the list of eight.
ShortenOptions Options(int nVersion, int nBlockSize, std::vector<int> commands, int nBitShift = 0, int nMeans = 4,
                       int nMaxLpc = 0, std::vector<int32_t> lpc = {48, -16})
{
    ShortenOptions options;
    options.nVersion = nVersion;
    options.nBlockSize = nBlockSize;
    options.commands = std::move(commands);
    options.nBitShift = nBitShift;
    options.nMeans = nMeans;
    options.nMaxLpcOrder = nMaxLpc;
    options.lpc = std::move(lpc);
    return options;
}

std::vector<Fixture> Fixtures()
{
    const Samples speech = Speech();
    // 20011 is no multiple of the block sizes used with it, apart from 1: blocks of 256 give 78
    // full ones and 43 samples over. The stream therefore has to change its block size before the
    // last block.
    const Samples shortSpeech(speech.begin(), speech.begin() + 20011);
    Samples shifted = shortSpeech;
    for (int16_t& s : shifted)
        s = static_cast<int16_t>(s & ~7);
    // 4000 zeros, 6000 samples of speech and 3000 zeros. 4000 is 15 blocks of 256 and 160 samples,
    // so speech begins inside a block and not at its edge.
    Samples withSilence(4000, 0);
    withSilence.insert(withSilence.end(), shortSpeech.begin(), shortSpeech.begin() + 6000);
    withSilence.resize(withSilence.size() + 3000, 0);
    using namespace zoqtest;
    // Each row turns on one thing: the version, the means, a single predictor, the shift or the
    // block size. With several commands the blocks take them in turn, so a predictor must carry on
    // from history that another one left. 65535 is the largest block size the decoder accepts, and
    // the last row has only a header and the quit command to read.
    return {
        {"speech, version 2, best predictor", speech, Options(2, 256, {kShortenBest})},
        {"speech, version 1", shortSpeech, Options(1, 256, {kShortenBest}, 0, 4)},
        {"speech, version 1, no means", shortSpeech, Options(1, 256, {kShortenBest}, 0, 0)},
        {"silence", Samples(16000, 0), Options(2, 256, {kShortenBest})},
        {"speech between silences", withSilence, Options(2, 256, {kShortenBest})},
        {"full-scale noise", Noise(12345), Options(2, 256, {kShortenBest})},
        {"DIFF0", shortSpeech, Options(2, 256, {kShortenDiff0})},
        {"DIFF1", shortSpeech, Options(2, 256, {kShortenDiff1})},
        {"DIFF2", shortSpeech, Options(2, 256, {kShortenDiff2})},
        {"DIFF3 on noise", Noise(5000), Options(2, 256, {kShortenDiff3})},
        {"QLPC order 2", shortSpeech, Options(2, 256, {kShortenQlpc}, 0, 4, 2)},
        {"QLPC order 8, version 1", shortSpeech,
         Options(1, 256, {kShortenQlpc}, 0, 4, 8, {60, -30, 8, 2, -4, 3, -1, 1})},
        {"every predictor in turn", shortSpeech,
         Options(2, 200, {kShortenDiff0, kShortenDiff1, kShortenDiff2, kShortenDiff3, kShortenQlpc}, 0, 4, 3,
                 {50, -20, 3})},
        {"bit shift 3", shifted, Options(2, 256, {kShortenBest}, 3)},
        {"bit shift 3, version 1", shifted, Options(1, 256, {kShortenBest}, 3)},
        {"bit shift 15 on noise", Noise(3000, 15), Options(2, 128, {kShortenBest}, 15)},
        {"blocks of 1", Samples(shortSpeech.begin(), shortSpeech.begin() + 500), Options(2, 1, {kShortenBest})},
        {"blocks of 16", shortSpeech, Options(2, 16, {kShortenBest})},
        {"blocks of 1000", shortSpeech, Options(2, 1000, {kShortenBest})},
        {"blocks of 65535", speech, Options(2, 65535, {kShortenBest})},
        {"no sample", Samples(), Options(2, 256, {kShortenBest})},
    };
}

TEST(ShortenDecoder, DecodesEveryFixtureExactlyInAnyPieces)
{
    for (const Fixture& fixture : Fixtures()) {
        const Bytes stream = zoqtest::EncodeShorten(fixture.samples, fixture.options);
        std::string strError;
        // The comparison covers the length as well. The error text goes into the message, since a
        // failing decoder gives only the samples before the failure.
        EXPECT_EQ(fixture.samples, DecodeAll(stream, 333, CShortenDecoder::kInputBytes, &strError))
            << fixture.pszName << ": " << strError;
        // Asked a sample at a time from a source that gives a byte at a time,
        // and from pieces shorter and longer than the reader's word of 8 bytes.
        if (fixture.samples.size() < 30000) {
            for (LONG nPiece : {1, 7, 13})
                EXPECT_EQ(fixture.samples, DecodeAll(stream, 1, nPiece)) << fixture.pszName << ", pieces of " << nPiece;
        }
    }
}

TEST(ShortenDecoder, SkipsVerbatimSectionsAndSkipBytes)
{
    const Samples samples = Noise(777);
    ShortenOptions options;
    // The 44 bytes and the 3 skipped ones are in the stream but belong to no sample. If either
    // leaked out or was miscounted, the noise after them would not compare equal.
    options.verbatim = Bytes(44, 'W');
    options.nSkipBytes = 3;
    EXPECT_EQ(samples, DecodeAll(zoqtest::EncodeShorten(samples, options)));
}

bool HasFfmpeg()
{
    // The shell's status is 0 only if the command is found; its output is thrown away.
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// ffmpeg's own shorten decoder on the stream, which it reads only after a
// verbatim WAVE header, as shorten writes one for the file it compressed.
// With pszFormat "nistsphere", ffmpeg's SPHERE reader on a whole file.
Samples DecodeWithFfmpeg(const zoqtest::TempDir& dir, const Bytes& stream, const char* pszFormat = "shn")
{
    const std::string strIn = dir.File("in.shn");
    const std::string strOut = dir.File("out.raw");
    zoqtest::WriteBytes(strIn, stream);
    // -nostdin keeps ffmpeg from reading the terminal, and -y lets it overwrite out.raw, which is
    // used again for each stream. The output is bare 16-bit little-endian samples, so it can be
    // copied without skipping a header.
    const std::string strCommand = std::string("ffmpeg -nostdin -v fatal -y -f ") + pszFormat + " -i '" + strIn +
                                   "' -f s16le -acodec pcm_s16le '" + strOut + "'";
    EXPECT_EQ(0, std::system(strCommand.c_str())) << strCommand;
    const Bytes raw = zoqtest::ReadBytes(strOut);
    Samples samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), 2 * samples.size());
    return samples;
}

TEST(ShortenDecoder, AgreesWithFfmpegOnEveryFixture)
{
    if (!HasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    zoqtest::TempDir dir;
    // A copy, since the options are changed twice below.
    for (Fixture fixture : Fixtures()) {
        if (fixture.samples.empty())
            continue;
        const Bytes header = zoqtest::MakeWave16(16000, fixture.samples);
        // The first 44 bytes are the WAVE header made for these very samples. Our decoder has to
        // skip it, while ffmpeg needs it.
        fixture.options.verbatim.assign(header.begin(), header.begin() + 44);
        const Bytes stream = zoqtest::EncodeShorten(fixture.samples, fixture.options);
        const Samples ours = DecodeAll(stream);
        EXPECT_EQ(fixture.samples, ours) << fixture.pszName;
        EXPECT_EQ(ours, DecodeWithFfmpeg(dir, stream)) << fixture.pszName;
        // The whole SPHERE file, as WSJ ships it: no verbatim section.
        fixture.options.verbatim.clear();
        EXPECT_EQ(fixture.samples,
                  DecodeWithFfmpeg(dir, zoqtest::ShortenSphere(16000, fixture.samples, fixture.options), "nistsphere"))
            << fixture.pszName << " as SPHERE";
    }
}

// Interleaved frames of nChannels, each channel a signal of its own.
Samples Frames(const std::vector<Samples>& channels)
{
    Samples out;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const Samples& channel : channels)
            out.push_back(channel[i]);
    return out;
}

ShortenOptions OfChannels(ShortenOptions options, int nChannels)
{
    options.nChannels = nChannels;
    return options;
}

// Streams of several channels, a block of each in turn, each channel with a
// history and means of its own: the decoder gives their frames as the file
// held them, as ffmpeg's decoder gives them from the SPHERE file.
TEST(ShortenDecoder, DecodesTheFramesOfSeveralChannels)
{
    const Samples speech = Speech();
    const Samples a(speech.begin(), speech.begin() + 9001);
    // 9001 samples, like a, but from another part of the speech. If the decoder mixed up the
    // channels' histories, the difference would show.
    const Samples b(speech.begin() + 20000, speech.begin() + 29001);
    Samples shiftedA = a, shiftedB = b;
    for (Samples* p : {&shiftedA, &shiftedB})
        for (int16_t& s : *p)
            s = static_cast<int16_t>(s & ~3);
    std::vector<Samples> eight;
    for (int c = 0; c < 8; ++c)
        eight.push_back(Samples(speech.begin() + 1000 * c, speech.begin() + 1000 * c + 2500));
    using namespace zoqtest;
    ShortenOptions bigEndian;
    // Type 3 stands for big-endian samples in the original file. The decoder gives values, not
    // bytes, so the expected frames are the same as for the first fixture.
    bigEndian.nType = 3;
    const Fixture fixtures[] = {
        {"two channels, best predictor", Frames({a, b}), OfChannels(Options(2, 256, {kShortenBest}), 2)},
        {"two channels, big-endian type", Frames({a, b}), OfChannels(bigEndian, 2)},
        {"speech beside silence", Frames({a, Samples(a.size(), 0)}), OfChannels(Options(2, 256, {kShortenBest}), 2)},
        {"speech beside noise, version 1", Frames({a, Noise(a.size())}),
         OfChannels(Options(1, 256, {kShortenBest}), 2)},
        {"three channels, every predictor in turn", Frames({a, b, Noise(a.size())}),
         OfChannels(Options(2, 100, {kShortenDiff0, kShortenDiff1, kShortenDiff2, kShortenDiff3, kShortenQlpc}, 0, 4, 3,
                            {50, -20, 3}),
                    3)},
        {"two channels, bit shift 2", Frames({shiftedA, shiftedB}), OfChannels(Options(2, 256, {kShortenBest}, 2), 2)},
        {"two channels, no means", Frames({a, b}), OfChannels(Options(2, 256, {kShortenBest}, 0, 0), 2)},
        {"eight channels", Frames(eight), OfChannels(Options(2, 300, {kShortenBest}), 8)},
    };
    // Asked once. Without ffmpeg the test still runs its own comparisons instead of being skipped.
    const bool bFfmpeg = HasFfmpeg();
    zoqtest::TempDir dir;
    for (const Fixture& fixture : fixtures) {
        const Bytes stream = zoqtest::EncodeShorten(fixture.samples, fixture.options);
        std::string strError;
        // 333 is odd, so with two channels each full answer ends inside a frame, after 166 frames
        // and one sample. The next call has to go on with the other channel.
        EXPECT_EQ(fixture.samples, DecodeAll(stream, 333, CShortenDecoder::kInputBytes, &strError))
            << fixture.pszName << ": " << strError;
        // Asked a sample at a time, from a byte at a time: frames cut anywhere.
        EXPECT_EQ(fixture.samples, DecodeAll(stream, 1, 7)) << fixture.pszName;
        if (bFfmpeg) {
            EXPECT_EQ(fixture.samples,
                      DecodeWithFfmpeg(dir, zoqtest::ShortenSphere(16000, fixture.samples, fixture.options),
                                       "nistsphere"))
                << fixture.pszName << ", ffmpeg";
        }
    }
}

TEST(ShortenDecoder, ARefusedOrCorruptStreamFailsWithItsCause)
{
    const Samples samples = Noise(2000);
    const Bytes good = zoqtest::EncodeShorten(samples);
    // Changes one byte in a copy of the good stream. Byte 4 is the version, right behind the four
    // letters "ajkg".
    auto withByte = [&](size_t nAt, uint8_t nValue) {
        Bytes bytes = good;
        bytes[nAt] = nValue;
        return bytes;
    };
    ShortenOptions eightBit;
    // Type 2 is an 8-bit type; the decoder refuses it by its header, before any sample is decoded.
    eightBit.nType = 2;
    ShortenOptions nine;
    nine.nChannels = 9;
    // A mono stream that states two channels: its third block is a frame's
    // first channel, then the quit command or a block size comes where the
    // second channel's block belongs.
    ShortenOptions statesTwo;
    // The encoder writes one channel but the header says two. 768 samples are three blocks of 256,
    // taken as first, second and first channel, so the quit leaves a frame open. 356 are a block
    // of 256 and a rest of 100, whose new block size comes where the second channel is due.
    statesTwo.nStatedChannels = 2;
    struct Case {
        const char* pszName;
        Bytes stream;
        std::string strError;
    };
    const Case cases[] = {
        {"empty", Bytes(), "the shorten stream ends before its quit command"},
        {"not shorten", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "not a shorten stream (no \"ajkg\" at its start)"},
        {"version 3", withByte(4, 3), "shorten stream version 3 is not read (versions 1 and 2 are)"},
        {"version 0", withByte(4, 0), "shorten stream version 0 is not read (versions 1 and 2 are)"},
        {"8-bit samples", zoqtest::EncodeShorten(samples, eightBit), "shorten sample type 2 is not 16-bit PCM"},
        {"nine channels", zoqtest::EncodeShorten(Samples(90, 1), nine),
         "the shorten stream holds 9 channels; at most 8 are read"},
        {"quit between a frame's channels", zoqtest::EncodeShorten(Samples(768, 5), statesTwo),
         "the shorten stream is corrupt: it ends between the channels of a frame"},
        {"block size between a frame's channels", zoqtest::EncodeShorten(Samples(356, 5), statesTwo),
         "the shorten stream is corrupt: a block size between the channels of a frame"},
        {"cut in the middle", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
         "the shorten stream ends before its quit command"},
        {"cut before the quit", Bytes(good.begin(), good.end() - 1), "the shorten stream ends before its quit command"},
        {"a run of zeros",
         [&] {
             Bytes bytes(good.begin(), good.begin() + 40);
             // The beginning is good, so the header passes. The zeros then never give the 1 bit
             // that ends a code's run, and the decoder stops at its length limit instead of
             // counting on to the end of the stream.
             bytes.resize(bytes.size() + 600000, 0);
             return bytes;
         }(),
         "the shorten stream is corrupt: a code longer than 32 bits"},
    };
    for (const Case& c : cases) {
        std::string strError;
        // The samples are of no interest here. If a stream decoded without failing, strError would
        // stay empty and the comparison below would tell.
        DecodeAll(c.stream, 333, CShortenDecoder::kInputBytes, &strError);
        EXPECT_EQ(c.strError, strError) << c.pszName;
    }
}

TEST(ShortenDecoder, HeaderLimitsAreRefusedBeforeAnythingIsAllocated)
{
    struct Case {
        int nBlockSize;
        int nMaxLpc;
        int nMeans;
        const char* pszError;
    };
    // Each row is one beyond its limit, 65536 for 65535, 1025 for 1024 and 32769 for 32768, with
    // the other two values in range. The cause can then come only from the value under test.
    const Case cases[] = {
        {65536, 0, 4, "the shorten stream is corrupt: a block size beyond 1 to 65535"},
        {256, 1025, 4, "the shorten stream is corrupt: a prediction order beyond 1024"},
        {256, 0, 32769, "the shorten stream is corrupt: more than 32768 means"},
    };
    for (const Case& c : cases) {
        ShortenOptions options;
        options.nBlockSize = c.nBlockSize;
        options.nMaxLpcOrder = c.nMaxLpc;
        options.nMeans = c.nMeans;
        std::string strError;
        // Ten samples are enough, since the refusal comes from the header's numbers and not from
        // the data.
        DecodeAll(zoqtest::EncodeShorten(Samples(10, 1), options), 333, CShortenDecoder::kInputBytes, &strError);
        EXPECT_EQ(c.pszError, strError) << c.nBlockSize << " " << c.nMaxLpc << " " << c.nMeans;
    }
}

}  // namespace
