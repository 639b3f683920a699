// A shorten encoder for the tests and the bench, written from the format's
// published description (Robinson's technical report and the stream layout
// of shorten 2): magic "ajkg", the version byte, then a bit stream, most
// significant bit first, of Rice codes. It is lossless for any 16-bit input
// whose low nBitShift bits are zero, and keeps the decoder's state (history,
// means, offsets) exactly as a decoder must, so that a decoder that differs
// from the description in any detail decodes other samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zoqtest {

// The stream's commands (the format's function codes).
enum ShortenCommand : int {
    kShortenDiff0 = 0,
    kShortenDiff1 = 1,
    kShortenDiff2 = 2,
    kShortenDiff3 = 3,
    kShortenQuit = 4,
    kShortenBlockSize = 5,
    kShortenBitShift = 6,
    kShortenQlpc = 7,
    kShortenZero = 8,
    kShortenVerbatim = 9,
    kShortenBest = -1,  // per block, the predictor of the fewest bits
};

struct ShortenOptions {
    int nVersion = 2;
    int nBlockSize = 256;
    int nMeans = 4;  // blocks whose means make the offset
    int nMaxLpcOrder = 0;  // the header's prediction order bound
    int nBitShift = 0;  // low bits left out of every sample
    int nType = 5;  // 5: signed 16-bit little-endian; 3: big-endian
    int nChannels = 1;  // the samples' channels, interleaved
    int nStatedChannels = 0;  // the header's channel count, when not nChannels
    int nSkipBytes = 0;  // bytes the header asks the decoder to skip
    // The predictor of each block in turn, cycled; kShortenBest chooses.
    std::vector<int> commands = {kShortenBest};
    // QLPC's coefficients, quantised by 32 (their count is the order).
    std::vector<int32_t> lpc = {48, -16};
    bool bZeroBlocks = true;  // silent blocks as the ZERO command
    std::vector<uint8_t> verbatim;  // a verbatim section before the samples
    // The commands after the last block: the quit command, or another ending.
    std::vector<uint32_t> ending = {kShortenQuit};
};

// The stream of the samples, frames of nChannels interleaved: each block
// position holds a block of each channel in turn, and each channel keeps
// a history and means of its own.
std::vector<uint8_t> EncodeShorten(const std::vector<int16_t>& samples, const ShortenOptions& options = {});

// A SPHERE file of TIMIT's field order whose samples are the stream, marked
// "pcm,embedded-shorten-v2.00" (byte format "10" for type 3, "01" else),
// of the options' channels (sample_count counts the frames).
std::vector<uint8_t> ShortenSphere(uint32_t nRate, const std::vector<int16_t>& samples,
                                   const ShortenOptions& options = {}, const std::string& strExtraFields = "");

}  // namespace zoqtest
