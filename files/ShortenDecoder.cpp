/*
 * Decodes a shorten bit stream, pulled from a CShortenSource as bits run out, into interleaved
 * 16-bit samples. Decode reads the header on its first call, then alternates between NextBlock,
 * which runs commands until each channel has a block, and HandOut, which copies samples out of
 * those blocks. Input, predictor history and the position in the block persist between calls, so
 * samples can be taken in portions of any size, but the calls must go on with the same source. The
 * first failure sticks: later calls to Decode return -1 until Reset.
 */
#include "files/ShortenDecoder.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "afx/Memory.h"

namespace {

// The stream's constants, as the format's description gives them.
const int kCommandBits = 2;
const int kEnergyBits = 3;
const int kBitShiftBits = 2;
const int kLpcOrderBits = 2;
// Used twice: as the low bits of a coefficient's code and as the right shift of the weighted sum.
// A coefficient of 32 therefore weighs a sample by 1.
const int kLpcQuant = 5;
const int kVerbatimLengthBits = 5;
const int kVerbatimByteBits = 8;
const int kUlongBits = 2;
// The least history kept before a block, as the third-order difference looks back three samples.
const LONG kWrap = 3;

const DWORD kTypeS16HighLow = 3;
const DWORD kTypeS16LowHigh = 5;

// The stream's own limits, which bound the decoder's memory.
const DWORD kMostBlockSize = 65535;
const DWORD kMostLpcOrder = 1024;
const DWORD kMostMeans = 32768;
// ReadSvar asks for one bit more than this, so ReadUvar gets at most 31 and its shift by 32 -
// nBits stays positive.
const DWORD kMostEnergy = 30;
const DWORD kMostBitShift = 32;

// The values of kDiff0 to kDiff3 are also the predictor's order and its row in kFixedCoefficients;
// DecodeBlock relies on that.
enum Command : DWORD {
    kDiff0 = 0,
    kDiff1 = 1,
    kDiff2 = 2,
    kDiff3 = 3,
    kQuit = 4,
    kBlockSize = 5,
    kBitShift = 6,
    kQlpc = 7,
    kZero = 8,
    kVerbatim = 9,
};

// Row n predicts from the n samples before, the nearest first. Row 2 continues a straight line:
// after 10 and 12 it gives 2 * 12 - 10 = 14.
const LONG kFixedCoefficients[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {3, -3, 1}};

// Sums wrap around as 32-bit numbers: a corrupt stream must not overflow.
inline LONG WrapAdd(LONG a, LONG b)
{
    // Unsigned addition wraps by definition, where signed overflow would be undefined.
    return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline LONG WrapMultiply(LONG a, LONG b)
{
    return static_cast<LONG>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// A decoded value shifted back by the bits the encoder left out; false for
// one beyond 16 bits.
inline bool ToSample(LONG lValue, int nShift, short* pSample)
{
    // The product is formed in 64 bits, where a shift of up to 31 cannot overflow; 32 is taken
    // apart and gives 0. A value of 5 shifted by 2 gives 20, while 20000 shifted by 1 gives 40000
    // and is refused.
    const int64_t nSample = nShift == 32 ? 0 : static_cast<int64_t>(lValue) * (int64_t{1} << nShift);
    if (nSample < INT16_MIN || nSample > INT16_MAX)
        return false;
    *pSample = static_cast<short>(nSample);
    return true;
}

}  // namespace

CShortenSource::~CShortenSource() {}

BOOL CShortenDecoder::IsShortenCoding(LPCTSTR pszCoding)
{
    static const char kPrefix[] = "pcm,embedded-shorten-";
    // The terminator is left out of the comparison, so whatever version follows the prefix is
    // accepted here; ReadHeader checks the stream's own version.
    return pszCoding != NULL && std::strncmp(pszCoding, kPrefix, sizeof kPrefix - 1) == 0 ? TRUE : FALSE;
}

CShortenDecoder::CShortenDecoder()
    : m_pInput(NULL),
      m_nInputLength(0),
      m_nInputPos(0),
      m_nBitBuffer(0),
      m_nBitCount(0),
      m_nVersion(0),
      m_nChannels(0),
      m_nMaxBlockSize(0),
      m_nBlockSize(0),
      m_nWrap(0),
      m_nMeans(0),
      m_nBitShift(0),
      m_lLpcOffset(0),
      m_pHistory(NULL),
      m_pMeans(NULL),
      m_pCoefficients(NULL),
      m_nChannel(0),
      m_anBitShift(),
      m_nBlockRead(0),
      m_nBlockHeld(0),
      m_bEnded(FALSE),
      m_bFailed(FALSE)
{
}

CShortenDecoder::~CShortenDecoder()
{
    Reset();
}

void CShortenDecoder::Reset()
{
    AfxDeleteArray(m_pInput);
    AfxDeleteArray(m_pHistory);
    AfxDeleteArray(m_pMeans);
    AfxDeleteArray(m_pCoefficients);
    // The pointers are cleared because the destructor calls Reset again, and because Refill makes
    // the input buffer only when it finds NULL.
    m_pInput = NULL;
    m_pHistory = NULL;
    m_pMeans = NULL;
    m_pCoefficients = NULL;
    m_nInputLength = m_nInputPos = 0;
    m_nBitBuffer = 0;
    m_nBitCount = 0;
    // Version 0 means that no header has been read, which makes the next Decode start with one.
    m_nVersion = 0;
    m_nChannels = 0;
    m_nChannel = 0;
    std::memset(m_anBitShift, 0, sizeof m_anBitShift);
    m_nMaxBlockSize = m_nBlockSize = m_nWrap = m_nMeans = 0;
    m_nBitShift = 0;
    m_lLpcOffset = 0;
    m_nBlockRead = m_nBlockHeld = 0;
    m_bEnded = FALSE;
    m_bFailed = FALSE;
    m_strError.Empty();
}

bool CShortenDecoder::Fail(const char* pszWhy)
{
    // Keeps the first cause, which later failures would otherwise hide. The result is always
    // false, so a caller can return it directly.
    if (!m_bFailed)
        m_strError = pszWhy;
    m_bFailed = TRUE;
    return false;
}

// The bits are held from the most significant end of m_nBitBuffer, and the
// bits below the m_nBitCount held are zero. The buffer is topped up a word at
// a time out of the input while eight bytes are left in it; the source is
// asked for more only when the bits wanted are not all held.
inline void CShortenDecoder::TopUp()
{
    // As many whole bytes as keep the count at 63 or less: with 5 bits held, 58 >> 3 = 7 bytes
    // bring it to 61. The shift by nHeld below thus stays under 64.
    const int nBytes = (63 - m_nBitCount) >> 3;
    uint64_t nWord;
    // Reads eight bytes whatever nBytes is, so the caller must have checked that they are there.
    std::memcpy(&nWord, m_pInput + m_nInputPos, sizeof nWord);
    // The stream's first byte has to be the most significant, which the swap achieves on a
    // little-endian machine.
    nWord = __builtin_bswap64(nWord);
    const int nHeld = m_nBitCount + 8 * nBytes;
    // The mask clears the bits beyond the bytes counted. They are loaded again next time, and
    // ReadUvar needs the bits not held to be zero.
    m_nBitBuffer |= (nWord >> m_nBitCount) & ~(~0ull >> nHeld);
    m_nBitCount = nHeld;
    m_nInputPos += nBytes;
}

// At least one more byte's bits, as many as the input holds up to 56.
bool CShortenDecoder::Refill(CShortenSource& source)
{
    if (m_nInputLength - m_nInputPos >= 8) {
        TopUp();
        return true;
    }
    // The source is read only once the buffer is used up, so no remaining bytes have to be moved
    // to its front.
    if (m_nInputPos == m_nInputLength) {
        if (m_pInput == NULL)
            m_pInput = AfxNewArray<BYTE>(kInputBytes);
        const LONG nRead = source.ReadStream(m_pInput, kInputBytes);
        if (nRead < 0)
            return Fail("the shorten stream cannot be read");
        // The end of the input is a failure here, since a whole stream reaches its quit command
        // before more bits are wanted.
        if (nRead == 0)
            return Fail("the shorten stream ends before its quit command");
        m_nInputLength = nRead < kInputBytes ? nRead : kInputBytes;
        m_nInputPos = 0;
        if (m_nInputLength >= 8) {
            TopUp();
            return true;
        }
    }
    // The last bytes of a buffer, fewer than eight, go in one by one below the bits held: the
    // first at shift 56 when none are held, the last possible at shift 0, which makes 64.
    while (m_nBitCount <= 56 && m_nInputPos < m_nInputLength) {
        m_nBitBuffer |= static_cast<uint64_t>(m_pInput[m_nInputPos++]) << (56 - m_nBitCount);
        m_nBitCount += 8;
    }
    return true;
}

// nBits (up to 32) bits, the first one the most significant.
inline bool CShortenDecoder::ReadBits(CShortenSource& source, int nBits, DWORD& dwValue)
{
    // One refill may bring a single byte at the end of a buffer, hence the loop.
    while (m_nBitCount < nBits)
        if (!Refill(source))
            return false;
    // Without this case the shift below would be by 64, which is undefined.
    if (nBits == 0) {
        dwValue = 0;
        return true;
    }
    dwValue = static_cast<DWORD>(m_nBitBuffer >> (64 - nBits));
    m_nBitBuffer <<= nBits;
    m_nBitCount -= nBits;
    return true;
}

// A run of zeros ended by a one gives the high part, nBits more the low part.
inline bool CShortenDecoder::ReadUvar(CShortenSource& source, int nBits, DWORD& dwValue)
{
    // With nBits 2 the bits 0 0 1 1 0 have two zeros before the one and 2 in the low bits, so the
    // value is 2 * 4 + 2 = 10.
    uint64_t nHigh = 0;
    // Mostly the one lies in the bits held: the zeros before it counted at once.
    while (m_nBitBuffer == 0) {
        nHigh += static_cast<uint64_t>(m_nBitCount);
        m_nBitCount = 0;
        // The high part must leave room for the low bits in 32. Tested on each round, this also
        // stops an endless run of zeros early.
        if (nHigh >> (32 - nBits) != 0)
            return Fail("the shorten stream is corrupt: a code longer than 32 bits");
        if (!Refill(source))
            return false;
    }
    const int nZeros = __builtin_clzll(m_nBitBuffer);
    nHigh += static_cast<uint64_t>(nZeros);
    if (nHigh >> (32 - nBits) != 0)
        return Fail("the shorten stream is corrupt: a code longer than 32 bits");
    // The zeros and the one: at most 64 bits, which a single shift cannot drop.
    m_nBitBuffer = (m_nBitBuffer << nZeros) << 1;
    m_nBitCount -= nZeros + 1;
    DWORD dwLow = 0;
    if (nBits > 0 && !ReadBits(source, nBits, dwLow))
        return false;
    dwValue = static_cast<DWORD>(nHigh << nBits) | dwLow;
    return true;
}

inline bool CShortenDecoder::ReadSvar(CShortenSource& source, int nBits, LONG& lValue)
{
    DWORD dwCode = 0;
    if (!ReadUvar(source, nBits + 1, dwCode))
        return false;
    // The lowest bit is the sign: codes 0, 1, 2, 3 give 0, -1, 1, -2.
    lValue = static_cast<LONG>((dwCode >> 1) ^ (0u - (dwCode & 1)));
    return true;
}

// A parameter: in versions 1 and 2 its own width comes first.
bool CShortenDecoder::ReadUint(CShortenSource& source, DWORD& dwValue)
{
    DWORD dwBits = 0;
    if (!ReadUvar(source, kUlongBits, dwBits))
        return false;
    // A wider one would make ReadUvar's shift by 32 - nBits zero or negative.
    if (dwBits > 31)
        return Fail("the shorten stream is corrupt: a parameter wider than 31 bits");
    return ReadUvar(source, static_cast<int>(dwBits), dwValue);
}

bool CShortenDecoder::ReadHeader(CShortenSource& source)
{
    DWORD dwMagic = 0;
    DWORD dwVersion = 0;
    if (!ReadBits(source, 32, dwMagic) || !ReadBits(source, 8, dwVersion))
        return false;
    if (dwMagic != 0x616A6B67)  // "ajkg"
        return Fail("not a shorten stream (no \"ajkg\" at its start)");
    if (dwVersion != 1 && dwVersion != 2)
        return Fail(
            ("shorten stream version " + std::to_string(dwVersion) + " is not read (versions 1 and 2 are)").c_str());
    // Stays set if a later check fails; Decode then stops at m_bFailed and does not try to read
    // the header again.
    m_nVersion = static_cast<int>(dwVersion);
    DWORD dwType = 0;
    DWORD dwChannels = 0;
    DWORD dwBlockSize = 0;
    DWORD dwLpcOrder = 0;
    DWORD dwMeans = 0;
    DWORD dwSkip = 0;
    // The order is that of the stream: || evaluates from left to right and stops at the first
    // failure.
    if (!ReadUint(source, dwType) || !ReadUint(source, dwChannels) || !ReadUint(source, dwBlockSize) ||
        !ReadUint(source, dwLpcOrder) || !ReadUint(source, dwMeans) || !ReadUint(source, dwSkip))
        return false;
    // Both byte orders are taken alike, since the stream codes sample values and the result is
    // native shorts.
    if (dwType != kTypeS16HighLow && dwType != kTypeS16LowHigh)
        return Fail(("shorten sample type " + std::to_string(dwType) + " is not 16-bit PCM").c_str());
    if (dwChannels == 0)
        return Fail("the shorten stream is corrupt: 0 channels");
    if (dwChannels > static_cast<DWORD>(kMostChannels))
        return Fail(("the shorten stream holds " + std::to_string(dwChannels) + " channels; at most " +
                     std::to_string(kMostChannels) + " are read")
                        .c_str());
    if (dwBlockSize == 0 || dwBlockSize > kMostBlockSize)
        return Fail("the shorten stream is corrupt: a block size beyond 1 to 65535");
    if (dwLpcOrder > kMostLpcOrder)
        return Fail("the shorten stream is corrupt: a prediction order beyond 1024");
    if (dwMeans > kMostMeans)
        return Fail("the shorten stream is corrupt: more than 32768 means");
    // These bytes are passed over, as the first command begins right after them. A large count
    // ends when the source does.
    for (DWORD i = 0; i < dwSkip; ++i) {
        DWORD dwIgnored = 0;
        if (!ReadBits(source, 8, dwIgnored))
            return false;
    }
    m_nChannels = static_cast<int>(dwChannels);
    m_nMaxBlockSize = m_nBlockSize = static_cast<LONG>(dwBlockSize);
    m_nWrap = dwLpcOrder > static_cast<DWORD>(kWrap) ? static_cast<LONG>(dwLpcOrder) : kWrap;
    m_nMeans = static_cast<LONG>(dwMeans);
    // In version 2 the weighted sum starts at 32, which the shift by 5 turns into 1.
    m_lLpcOffset = m_nVersion >= 2 ? 1 << kLpcQuant : 0;
    // Each channel has m_nWrap earlier values followed by room for the largest block: two channels
    // with blocks of 256 and a wrap of 3 take 2 * 259 = 518.
    const size_t nHistory = dwChannels * (static_cast<size_t>(m_nWrap) + static_cast<size_t>(m_nMaxBlockSize));
    // The extra slot gives BlockOffset something to read when the stream keeps no means; it then
    // stays 0.
    const size_t nMeans = dwChannels * (static_cast<size_t>(m_nMeans) + 1);
    m_pHistory = AfxNewArray<LONG>(nHistory);
    m_pMeans = AfxNewArray<LONG>(nMeans);
    m_pCoefficients = AfxNewArray<LONG>(static_cast<size_t>(m_nWrap));
    // The first block of a channel is predicted from zeros.
    std::memset(m_pHistory, 0, sizeof(LONG) * nHistory);
    std::memset(m_pMeans, 0, sizeof(LONG) * nMeans);
    return true;
}

// A channel's history, its block after it.
LONG* CShortenDecoder::History(int nChannel) const
{
    // The stride uses the largest block size, not the current one, so a channel's place does not
    // move when the block size changes.
    return m_pHistory + static_cast<size_t>(nChannel) * static_cast<size_t>(m_nWrap + m_nMaxBlockSize);
}

LONG* CShortenDecoder::Means(int nChannel) const
{
    return m_pMeans + static_cast<size_t>(nChannel) * (static_cast<size_t>(m_nMeans) + 1);
}

// The offset the predictors start from: the mean of the channel's last blocks' means.
LONG CShortenDecoder::BlockOffset(const LONG* pMeans) const
{
    if (m_nMeans == 0)
        return pMeans[0];
    // Half the divisor rounds the quotient from version 2 on: means adding up to 11 over 4 give
    // (11 + 2) / 4 = 3 instead of 2.
    LONG lSum = m_nVersion < 2 ? 0 : m_nMeans / 2;
    for (LONG i = 0; i < m_nMeans; ++i)
        lSum = WrapAdd(lSum, pMeans[i]);
    LONG lOffset = lSum / m_nMeans;
    // Means are stored at full scale and brought down to the current shift. Two steps are needed
    // because m_nBitShift may be 32, and one shift by that many bits is undefined.
    if (m_nVersion >= 2 && m_nBitShift != 0)
        lOffset = (lOffset >> (m_nBitShift - 1)) >> 1;
    return lOffset;
}

void CShortenDecoder::UpdateMeans(const LONG* pBlock, LONG* pMeans)
{
    if (m_nMeans == 0)
        return;
    int64_t nSum = m_nVersion < 2 ? 0 : m_nBlockSize / 2;
    for (LONG i = 0; i < m_nBlockSize; ++i)
        nSum += pBlock[i];
    // Drops the oldest mean; the new one takes the last place.
    std::memmove(pMeans, pMeans + 1, sizeof(LONG) * static_cast<size_t>(m_nMeans - 1));
    int64_t nMean = nSum / m_nBlockSize;
    // Stored with the bit shift put back, so that it stays valid if the shift changes: a mean of 5
    // at shift 2 is kept as 20 and gives an offset of 10 at shift 1 when it is the single mean.
    if (m_nVersion >= 2)
        nMean = m_nBitShift == 32 ? 0 : static_cast<int64_t>(static_cast<uint64_t>(nMean) << m_nBitShift);
    pMeans[m_nMeans - 1] = static_cast<LONG>(static_cast<uint32_t>(nMean));
}

// The next channel's block: its residuals through the command's predictor.
bool CShortenDecoder::DecodeBlock(CShortenSource& source, DWORD dwCommand)
{
    DWORD dwEnergy = 0;
    if (dwCommand != kZero) {
        if (!ReadUvar(source, kEnergyBits, dwEnergy))
            return false;
        if (dwEnergy > kMostEnergy)
            return Fail("the shorten stream is corrupt: a residual wider than 30 bits");
    }
    // Taken before the block is decoded, as UpdateMeans changes the means afterwards.
    const LONG lOffset = BlockOffset(Means(m_nChannel));
    // The history lies just before the block, so pBlock[-1] is the channel's latest earlier value.
    LONG* pBlock = History(m_nChannel) + m_nWrap;
    if (dwCommand == kZero) {
        std::memset(pBlock, 0, sizeof(LONG) * static_cast<size_t>(m_nBlockSize));
    } else {
        LONG nOrder = 0;
        const LONG* pCoefficients = m_pCoefficients;
        int nShift = 0;
        if (dwCommand == kQlpc) {
            DWORD dwOrder = 0;
            if (!ReadUvar(source, kLpcOrderBits, dwOrder))
                return false;
            // This bounds both the coefficients written below and how far the loop reaches back
            // into the history.
            if (dwOrder > static_cast<DWORD>(m_nWrap))
                return Fail("the shorten stream is corrupt: a prediction order beyond its maximum");
            nOrder = static_cast<LONG>(dwOrder);
            for (LONG j = 0; j < nOrder; ++j)
                if (!ReadSvar(source, kLpcQuant, m_pCoefficients[j]))
                    return false;
            nShift = kLpcQuant;
            // The linear predictor works on values without the offset, which is added to the block
            // again after the loop.
            if (lOffset != 0)
                for (LONG i = -nOrder; i < 0; ++i)
                    pBlock[i] = WrapAdd(pBlock[i], -lOffset);
        } else {
            nOrder = static_cast<LONG>(dwCommand);
            pCoefficients = kFixedCoefficients[dwCommand];
        }
        // A difference of order 0 has no earlier sample to lean on, so its residuals count from
        // the offset; orders 1 to 3 carry the level in the samples themselves.
        const LONG lStart = nOrder == 0 ? lOffset : (dwCommand == kQlpc ? m_lLpcOffset : 0);
        const int nBits = static_cast<int>(dwEnergy);
        // Held here: the block's stores could alias the decoder's members.
        const LONG nBlockSize = m_nBlockSize;
        for (LONG i = 0; i < nBlockSize; ++i) {
            LONG lSum = lStart;
            for (LONG j = 0; j < nOrder; ++j)
                lSum = WrapAdd(lSum, WrapMultiply(pCoefficients[j], pBlock[i - j - 1]));
            LONG lResidual = 0;
            if (!ReadSvar(source, nBits, lResidual))
                return false;
            // In version 2, one coefficient of 32 after a value of 100 predicts (32 + 3200) >> 5 =
            // 101 when the offset is 0. The sum includes values decoded earlier in this loop, so
            // the samples must be made in order.
            pBlock[i] = WrapAdd(lResidual, lSum >> nShift);
        }
        if (dwCommand == kQlpc && lOffset != 0)
            for (LONG i = 0; i < m_nBlockSize; ++i)
                pBlock[i] = WrapAdd(pBlock[i], lOffset);
    }
    // The channel's means and history taken anew, not held through the loop.
    UpdateMeans(pBlock, Means(m_nChannel));
    // The next block's history, before the shift that makes the samples.
    LONG* pHistory = History(m_nChannel);
    // Moves the last m_nWrap values to the front; the areas overlap when the block is shorter than
    // that. The block itself is not overwritten, as HandOut still has to read it.
    std::memmove(pHistory, pHistory + m_nBlockSize, sizeof(LONG) * static_cast<size_t>(m_nWrap));
    // Kept for each channel, because a bit shift command may come between the blocks of one frame.
    m_anBitShift[m_nChannel] = m_nBitShift;
    return true;
}

// Reads commands up to the next frames, a block of each channel, or the end.
bool CShortenDecoder::NextBlock(CShortenSource& source)
{
    for (;;) {
        DWORD dwCommand = 0;
        if (!ReadUvar(source, kCommandBits, dwCommand))
            return false;
        switch (dwCommand) {
        case kDiff0:
        case kDiff1:
        case kDiff2:
        case kDiff3:
        case kQlpc:
        case kZero:
            if (!DecodeBlock(source, dwCommand))
                return false;
            // This break leaves the switch alone; the loop goes on to the next channel's command.
            if (++m_nChannel < m_nChannels)
                break;
            m_nChannel = 0;
            m_nBlockRead = 0;
            m_nBlockHeld = m_nBlockSize * m_nChannels;
            return true;
        case kQuit:
            if (m_nChannel != 0)
                return Fail("the shorten stream is corrupt: it ends between the channels of a frame");
            // Nothing is held at this point, so ending here loses no samples.
            m_bEnded = TRUE;
            return true;
        case kBlockSize: {
            // The channels of a frame share its length.
            if (m_nChannel != 0)
                return Fail("the shorten stream is corrupt: a block size between the channels of a frame");
            DWORD dwSize = 0;
            if (!ReadUint(source, dwSize))
                return false;
            // The history was allocated for the first block size, and a larger block would run
            // past its channel's part.
            if (dwSize == 0 || dwSize > static_cast<DWORD>(m_nMaxBlockSize))
                return Fail("the shorten stream is corrupt: a block size beyond its first one");
            m_nBlockSize = static_cast<LONG>(dwSize);
            break;
        }
        case kBitShift: {
            DWORD dwShift = 0;
            if (!ReadUvar(source, kBitShiftBits, dwShift))
                return false;
            if (dwShift > kMostBitShift)
                return Fail("the shorten stream is corrupt: a bit shift beyond 32");
            m_nBitShift = static_cast<int>(dwShift);
            break;
        }
        case kVerbatim: {
            DWORD dwLength = 0;
            if (!ReadUvar(source, kVerbatimLengthBits, dwLength))
                return false;
            // The verbatim bytes are decoded merely to get past them; they do not affect the
            // samples.
            for (DWORD i = 0; i < dwLength; ++i) {
                DWORD dwIgnored = 0;
                if (!ReadUvar(source, kVerbatimByteBits, dwIgnored))
                    return false;
            }
            break;
        }
        default: return Fail(("the shorten stream is corrupt: unknown command " + std::to_string(dwCommand)).c_str());
        }
    }
}

// Up to nSamples of the frames decoded, the channels of each in turn, each
// shifted by its block's bit shift: how many, -1 for one beyond 16 bits.
LONG CShortenDecoder::HandOut(short* pSamples, LONG nSamples)
{
    LONG nDone = 0;
    if (m_nChannels == 1) {
        const LONG* pBlock = History(0) + m_nWrap;
        // The shift recorded with the block, since m_nBitShift belongs to the commands read last.
        const int nShift = m_anBitShift[0];
        while (m_nBlockRead < m_nBlockHeld && nDone < nSamples) {
            if (!ToSample(pBlock[m_nBlockRead++], nShift, pSamples + nDone++)) {
                Fail("the shorten stream is corrupt: a sample beyond 16 bits");
                return -1;
            }
        }
        return nDone;
    }
    // The position counts samples across the channels, so an earlier call may have stopped inside
    // a frame: after 5 samples of two channels, this resumes at frame 2, channel 1.
    LONG nFrame = m_nBlockRead / m_nChannels;
    int nChannel = static_cast<int>(m_nBlockRead % m_nChannels);
    while (m_nBlockRead < m_nBlockHeld && nDone < nSamples) {
        if (!ToSample(History(nChannel)[m_nWrap + nFrame], m_anBitShift[nChannel], pSamples + nDone++)) {
            Fail("the shorten stream is corrupt: a sample beyond 16 bits");
            return -1;
        }
        ++m_nBlockRead;
        if (++nChannel == m_nChannels) {
            nChannel = 0;
            ++nFrame;
        }
    }
    return nDone;
}

LONG CShortenDecoder::Decode(CShortenSource& source, short* pSamples, LONG nSamples)
{
    // After an earlier failure the first cause stays in m_strError; a negative count is itself
    // recorded as a failure.
    if (m_bFailed || nSamples < 0) {
        Fail("the shorten stream failed before");
        return -1;
    }
    if (m_nVersion == 0 && !ReadHeader(source))
        return -1;
    LONG nDone = 0;
    while (nDone < nSamples && !m_bEnded) {
        // Both are 0 at the start, so the first block is decoded before anything is handed out.
        if (m_nBlockRead == m_nBlockHeld) {
            if (!NextBlock(source))
                return -1;
            // Goes back to the loop's condition, as NextBlock may have met the end instead of a
            // block.
            continue;
        }
        const LONG nGiven = HandOut(pSamples + nDone, nSamples - nDone);
        // Samples already written by this call are not reported when a later one fails.
        if (nGiven < 0)
            return -1;
        nDone += nGiven;
    }
    // Fewer than asked means that the quit command was reached; calls after that give 0.
    return nDone;
}
