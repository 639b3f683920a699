/*
 * Encodes interleaved 16-bit samples as a shorten bit stream and can put that stream behind a
 * SPHERE header. EncodeShorten writes the parameters, then takes each block channel by channel: it
 * asks the channel's EncoderState for the offset, tries the candidate predictors, writes the
 * chosen one's residuals through BitWriter and closes the block with EndBlock. That order matters,
 * as each block is predicted from the history and means left by the one before. BestEnergy picks
 * the Rice width by counting the bits Svar would write.
 */
#include "support/ShortenEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zoqtest {
namespace {

// DIFF3 reaches three samples back, so no channel keeps a shorter history than this, whatever the
// header's order bound.
const int kWrap = 3;
// Fraction bits of a QLPC coefficient (48 stands for 1.5), and also the Rice width the
// coefficients are written with.
const int kLpcQuant = 5;
// The command's number is both row and order; the newest sample's weight comes first. After 10 and
// then 13, row 2 predicts 2 * 13 - 10 = 16.
const int32_t kFixed[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {3, -3, 1}};

// Goes through unsigned so that overflow wraps modulo 2^32; in signed arithmetic it would be
// undefined.
int32_t Add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t Multiply(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Interleaves the signs so that small magnitudes get small codes: 0, -1, 1, -2 become 0, 1, 2, 3.
uint32_t ZigZag(int32_t v)
{
    return v < 0 ? (static_cast<uint32_t>(~v) << 1) | 1 : static_cast<uint32_t>(v) << 1;
}

class BitWriter {
public:
    void Bits(uint32_t nValue, int nBits)
    {
        for (int i = nBits - 1; i >= 0; --i)
            Bit((nValue >> i) & 1);
    }

    // The high part in unary (zeros, then a one), then nBits low bits.
    void Uvar(uint32_t nValue, int nBits)
    {
        // Shifting a 32-bit value by 32 is undefined, hence the separate case here and in the mask
        // below.
        for (uint32_t n = nBits >= 32 ? 0 : nValue >> nBits; n > 0; --n)
            Bit(0);
        Bit(1);
        Bits(nBits >= 32 ? nValue : nValue & ((1u << nBits) - 1), nBits);
    }

    // One low bit more than nBits, because ZigZag doubles the magnitude: -3 at width 1 becomes 5,
    // written as 0 1 01.
    void Svar(int32_t nValue, int nBits) { Uvar(ZigZag(nValue), nBits + 1); }

    // A parameter of versions 1 and 2: its width first, then itself.
    void Uint(uint32_t nValue)
    {
        // Counts the significant bits: 256 needs 9, so 9 goes out first, then 256 at width 9. Zero
        // has width 0, and its value is a lone stop bit.
        int nWidth = 0;
        while (nWidth < 32 && (nValue >> nWidth) != 0)
            ++nWidth;
        Uvar(static_cast<uint32_t>(nWidth), 2);
        Uvar(nValue, nWidth);
    }

    // Pads the last byte with zero bits; otherwise up to seven pending bits would be lost.
    std::vector<uint8_t> Finish()
    {
        while (m_nBits != 0)
            Bit(0);
        return m_bytes;
    }

private:
    void Bit(uint32_t b)
    {
        m_nByte = static_cast<uint8_t>((m_nByte << 1) | b);
        if (++m_nBits == 8) {
            m_bytes.push_back(m_nByte);
            m_nBits = 0;
            m_nByte = 0;
        }
    }

    std::vector<uint8_t> m_bytes;
    uint8_t m_nByte = 0;
    int m_nBits = 0;
};

// The decoder's state, kept as the decoder keeps it.
class EncoderState {
public:
    // The extra entry in m_means keeps Offset's read valid when nMeans is 0. The options are held
    // by reference and must outlive the state.
    EncoderState(const ShortenOptions& options, int nWrap)
        : m_options(options),
          m_nWrap(nWrap),
          m_buffer(static_cast<size_t>(nWrap + options.nBlockSize), 0),
          m_means(static_cast<size_t>(options.nMeans) + 1, 0)
    {
    }

    // The mean of the stored block means. Version 2 adds half the divisor first: means 3, 4, 4, 4
    // give (2 + 15) / 4 = 4, where version 1 gives 3.
    int32_t Offset(int nBitShift) const
    {
        const int nMeans = m_options.nMeans;
        if (nMeans == 0)
            return m_means[0];
        int32_t nSum = m_options.nVersion < 2 ? 0 : nMeans / 2;
        for (int i = 0; i < nMeans; ++i)
            nSum = Add(nSum, m_means[static_cast<size_t>(i)]);
        int32_t nOffset = nSum / nMeans;
        // EndBlock stores the means scaled up by nBitShift, while the samples are scaled down.
        // Shifting in two steps keeps a shift of 32 defined.
        if (m_options.nVersion >= 2 && nBitShift != 0)
            nOffset = (nOffset >> (nBitShift - 1)) >> 1;
        return nOffset;
    }

    int32_t* Block() { return m_buffer.data() + m_nWrap; }

    // The residuals of block x under a command, and the block the decoder
    // then holds; the history it changes (QLPC's offset) is changed here.
    std::vector<int32_t> Residuals(int nCommand, const std::vector<int32_t>& x, int32_t nOffset)
    {
        const int n = static_cast<int>(x.size());
        int32_t* pBlock = Block();
        std::vector<int32_t> residuals(x.size());
        int nOrder = 0;
        const int32_t* pCoefficients = nullptr;
        int nShift = 0;
        int32_t nStart = 0;
        std::vector<int32_t> target = x;
        if (nCommand == kShortenQlpc) {
            nOrder = static_cast<int>(m_options.lpc.size());
            pCoefficients = m_options.lpc.data();
            nShift = kLpcQuant;
            if (nOffset != 0) {
                for (int i = -nOrder; i < 0; ++i)
                    pBlock[i] = Add(pBlock[i], -nOffset);
                for (int32_t& v : target)
                    v = Add(v, -nOffset);
            }
            // In version 2 the 32 added before the shift by 5 raises the prediction by exactly
            // one. With a last sample of 100, 90 before it, no offset and coefficients 48 and -16:
            // (4800 - 1440 + 32) >> 5 = 106.
            nStart = nOrder == 0 ? nOffset : (m_options.nVersion >= 2 ? 1 << kLpcQuant : 0);
        } else {
            nOrder = nCommand;
            pCoefficients = kFixed[nCommand];
            nStart = nOrder == 0 ? nOffset : 0;
        }
        for (int i = 0; i < n; ++i) {
            int32_t nSum = nStart;
            // At the block's start the index is negative and reads the history, so nOrder may not
            // exceed nWrap; EncodeShorten checks this for the QLPC coefficients.
            for (int j = 0; j < nOrder; ++j)
                nSum = Add(nSum, Multiply(pCoefficients[j], pBlock[i - j - 1]));
            const int32_t nPredicted = nSum >> nShift;
            residuals[static_cast<size_t>(i)] = Add(target[static_cast<size_t>(i)], -nPredicted);
            pBlock[i] = target[static_cast<size_t>(i)];
        }
        // Only the block gets its offset back. The history stays lowered, which matters to the
        // next block when this one is shorter than nWrap and some of that history is kept.
        if (nCommand == kShortenQlpc && nOffset != 0)
            for (int i = 0; i < n; ++i)
                pBlock[i] = Add(pBlock[i], nOffset);
        return residuals;
    }

    // Runs once per block, silent ones included, after the buffer holds the block's final samples.
    // nBlockSize is the count really coded, which can be below the option's at the end.
    void EndBlock(int nBlockSize, int nBitShift)
    {
        const int nMeans = m_options.nMeans;
        if (nMeans > 0) {
            int64_t nSum = m_options.nVersion < 2 ? 0 : nBlockSize / 2;
            for (int i = 0; i < nBlockSize; ++i)
                nSum += Block()[i];
            std::memmove(m_means.data(), m_means.data() + 1, sizeof(int32_t) * static_cast<size_t>(nMeans - 1));
            int64_t nMean = nSum / nBlockSize;
            if (m_options.nVersion >= 2)
                nMean = static_cast<int64_t>(static_cast<uint64_t>(nMean) << nBitShift);
            m_means[static_cast<size_t>(nMeans - 1)] = static_cast<int32_t>(nMean);
        }
        // Moves the newest nWrap samples in front of the block; after a block shorter than nWrap
        // they include older history.
        std::memmove(m_buffer.data(), m_buffer.data() + nBlockSize, sizeof(int32_t) * static_cast<size_t>(m_nWrap));
    }

    // The means are left out, as Residuals changes the buffer alone.
    std::vector<int32_t> Snapshot() const { return m_buffer; }
    void Restore(const std::vector<int32_t>& buffer) { m_buffer = buffer; }

private:
    const ShortenOptions& m_options;
    int m_nWrap;
    std::vector<int32_t> m_buffer;
    std::vector<int32_t> m_means;
};

// Must agree with Svar: the unary zeros, the stop bit and nBits + 1 low bits for each residual.
// For -3 at width 1 that is 1 + 2 + 1 = 4.
uint64_t CodeBits(const std::vector<int32_t>& residuals, int nBits)
{
    uint64_t nTotal = 0;
    for (int32_t r : residuals)
        nTotal += (ZigZag(r) >> (nBits + 1)) + 2 + static_cast<uint64_t>(nBits);
    return nTotal;
}

// The Rice width of the fewest bits, searched near the mean's magnitude.
int BestEnergy(const std::vector<int32_t>& residuals, uint64_t* pBits)
{
    uint64_t nMagnitude = 0;
    for (int32_t r : residuals)
        nMagnitude += ZigZag(r);
    nMagnitude /= std::max<size_t>(residuals.size(), 1);
    int nGuess = 0;
    // Finds the mean's highest set bit: a mean of 20 gives 4, so widths 2 to 6 are tried, and a
    // tie keeps the smaller.
    while (nGuess < 30 && (nMagnitude >> (nGuess + 1)) != 0)
        ++nGuess;
    int nBest = 0;
    uint64_t nBestBits = UINT64_MAX;
    for (int k = std::max(0, nGuess - 2); k <= std::min(30, nGuess + 2); ++k) {
        const uint64_t nBits = CodeBits(residuals, k);
        if (nBits < nBestBits) {
            nBestBits = nBits;
            nBest = k;
        }
    }
    *pBits = nBestBits;
    return nBest;
}

}  // namespace

std::vector<uint8_t> EncodeShorten(const std::vector<int16_t>& samples, const ShortenOptions& options)
{
    if (options.nVersion < 1 || options.nVersion > 2 || options.nBlockSize < 1 || options.nChannels < 1 ||
        static_cast<int>(options.lpc.size()) > std::max(options.nMaxLpcOrder, kWrap))
        throw std::invalid_argument("shorten options out of range");
    BitWriter out;
    out.Bits(0x616A6B67, 32);  // "ajkg"
    out.Bits(static_cast<uint32_t>(options.nVersion), 8);
    out.Uint(static_cast<uint32_t>(options.nType));
    out.Uint(static_cast<uint32_t>(options.nStatedChannels != 0 ? options.nStatedChannels : options.nChannels));
    out.Uint(static_cast<uint32_t>(options.nBlockSize));
    out.Uint(static_cast<uint32_t>(options.nMaxLpcOrder));
    out.Uint(static_cast<uint32_t>(options.nMeans));
    out.Uint(static_cast<uint32_t>(options.nSkipBytes));
    for (int i = 0; i < options.nSkipBytes; ++i)
        out.Bits(0x5A, 8);
    if (!options.verbatim.empty()) {
        out.Uvar(kShortenVerbatim, 2);
        out.Uvar(static_cast<uint32_t>(options.verbatim.size()), 5);
        for (uint8_t b : options.verbatim)
            out.Uvar(b, 8);
    }
    if (options.nBitShift != 0) {
        out.Uvar(kShortenBitShift, 2);
        out.Uvar(static_cast<uint32_t>(options.nBitShift), 2);
    }

    const size_t nChannels = static_cast<size_t>(options.nChannels);
    std::vector<EncoderState> states(nChannels, EncoderState(options, std::max(options.nMaxLpcOrder, kWrap)));
    const size_t nFrames = samples.size() / nChannels;
    int nBlockSize = options.nBlockSize;
    size_t nCommand = 0;
    for (size_t nAt = 0; nAt < nFrames; nAt += static_cast<size_t>(nBlockSize)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(nBlockSize), nFrames - nAt));
        // Only the last block can be shorter. With 600 frames and blocks of 256 it has 88,
        // announced once before its first channel; the loop's step becomes 88 too and ends at 600.
        if (n != nBlockSize) {
            out.Uvar(kShortenBlockSize, 2);
            out.Uint(static_cast<uint32_t>(n));
            nBlockSize = n;
        }
        for (size_t nChannel = 0; nChannel < nChannels; ++nChannel) {
            EncoderState& state = states[nChannel];
            std::vector<int32_t> x(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                const size_t nFrame = nAt + static_cast<size_t>(i);
                x[static_cast<size_t>(i)] = samples[nFrame * nChannels + nChannel] >> options.nBitShift;
            }
            const int32_t nOffset = state.Offset(options.nBitShift);
            // The cycle advances per channel, not per block position: with two channels and two
            // commands, each channel keeps to one of them.
            const int nWanted = options.commands[nCommand++ % options.commands.size()];
            const bool bSilent = std::all_of(x.begin(), x.end(), [](int32_t v) { return v == 0; });
            if (options.bZeroBlocks && bSilent && nWanted == kShortenBest) {
                out.Uvar(kShortenZero, 2);
                // The zeros must still reach the buffer, since EndBlock takes the mean and the
                // history from it.
                std::fill(state.Block(), state.Block() + n, 0);
            } else {
                std::vector<int> candidates;
                if (nWanted != kShortenBest)
                    candidates = {nWanted};
                else
                    candidates = {kShortenDiff0, kShortenDiff1, kShortenDiff2, kShortenDiff3, kShortenQlpc};
                const std::vector<int32_t> before = state.Snapshot();
                int nChosen = candidates[0];
                uint64_t nFewest = UINT64_MAX;
                // Each trial starts from the same buffer, since Residuals overwrites the block and
                // QLPC can lower the history. Only residual bits are compared, not those of QLPC's
                // coefficients; a tie keeps the earlier candidate.
                for (int nCandidate : candidates) {
                    state.Restore(before);
                    uint64_t nBits = 0;
                    BestEnergy(state.Residuals(nCandidate, x, nOffset), &nBits);
                    if (nBits < nFewest) {
                        nFewest = nBits;
                        nChosen = nCandidate;
                    }
                }
                // The last trial need not be the chosen one, so the winner runs again to leave the
                // state a decoder would have.
                state.Restore(before);
                const std::vector<int32_t> residuals = state.Residuals(nChosen, x, nOffset);
                uint64_t nBits = 0;
                const int nEnergy = BestEnergy(residuals, &nBits);
                out.Uvar(static_cast<uint32_t>(nChosen), 2);
                out.Uvar(static_cast<uint32_t>(nEnergy), 3);
                if (nChosen == kShortenQlpc) {
                    out.Uvar(static_cast<uint32_t>(options.lpc.size()), 2);
                    for (int32_t c : options.lpc)
                        out.Svar(c, kLpcQuant);
                }
                for (int32_t r : residuals)
                    out.Svar(r, nEnergy);
            }
            state.EndBlock(n, options.nBitShift);
        }
    }
    for (uint32_t nCommand : options.ending)
        out.Uvar(nCommand, 2);
    return out.Finish();
}

// The header is built before EncodeShorten checks the options, hence the std::max that guards the
// division. Extra fields must end in a line feed, because end_head follows directly.
std::vector<uint8_t> ShortenSphere(uint32_t nRate, const std::vector<int16_t>& samples, const ShortenOptions& options,
                                   const std::string& strExtraFields)
{
    std::string header = "NIST_1A\n   1024\n"
                         "database_id -s7 CSR-WSJ\n"
                         "database_version -s3 1.0\n"
                         "utterance_id -s8 zoq0c201\n"
                         "channel_count -i " +
                         std::to_string(options.nChannels) + "\nsample_count -i " +
                         std::to_string(samples.size() / static_cast<size_t>(std::max(options.nChannels, 1))) +
                         "\nsample_rate -i " + std::to_string(nRate) +
                         "\n"
                         "sample_min -i -32768\n"
                         "sample_max -i 32767\n"
                         "sample_n_bytes -i 2\n"
                         "sample_byte_format -s2 " +
                         (options.nType == 3 ? "10" : "01") +
                         "\n"
                         "sample_sig_bits -i 16\n"
                         "sample_coding -s26 pcm,embedded-shorten-v2.00\n" +
                         strExtraFields + "end_head\n";
    // The header's second line promises 1024 bytes. resize also cuts, so the extra fields must
    // leave room for end_head.
    header.resize(1024, ' ');
    std::vector<uint8_t> out(header.begin(), header.end());
    const std::vector<uint8_t> stream = EncodeShorten(samples, options);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

}  // namespace zoqtest
