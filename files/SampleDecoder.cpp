/*
 * Turns stored frames into 16-bit samples of one chosen channel. CodingOf decides from the
 * header's facts whether and how the file is decoded, and Set turns that answer into the settings
 * that DecodeOne works by. Decode takes frames already in memory, while ReadFrames pulls them from
 * a source through the decoder's own buffer; both end in DecodeOne. Set has to succeed before
 * ReadFrames, which divides by the frame size that Set stores.
 */
#include "files/SampleDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "files/ShortenDecoder.h"

namespace {

const WORD kPcm = 1;
const WORD kFloat = 3;
const WORD kAlaw = 6;
const WORD kUlaw = 7;

// G.711's expansion, as the ITU's reference code and libsndfile give it.
short ExpandUlaw(BYTE bCode)
{
    // The code is stored inverted. 0xFF becomes 0, whose magnitude is the bias 0x84 alone, so the
    // sample is 0; 0x00 becomes 0xFF, giving (120 + 132) << 7 = 32256 and the sample 132 - 32256 =
    // -32124.
    const int nCode = ~bCode & 0xFF;
    const int nMagnitude = (((nCode & 0x0F) << 3) + 0x84) << ((nCode & 0x70) >> 4);
    return static_cast<short>((nCode & 0x80) != 0 ? 0x84 - nMagnitude : nMagnitude - 0x84);
}

short ExpandAlaw(BYTE bCode)
{
    // The exclusive-or undoes the inversion of every other bit. 0xD5 becomes 0x80, segment 0, and
    // gives 8; 0x2A becomes 0x7F, segment 7, and gives -((240 + 264) << 6) = -32256. There is no
    // code for 0.
    const int nCode = bCode ^ 0x55;
    const int nSegment = (nCode & 0x70) >> 4;
    int nMagnitude = (nCode & 0x0F) << 4;
    nMagnitude = nSegment == 0 ? nMagnitude + 8 : (nMagnitude + 0x108) << (nSegment - 1);
    return static_cast<short>((nCode & 0x80) != 0 ? nMagnitude : -nMagnitude);
}

// Both expansions worked out beforehand for the 256 codes, so that decoding a byte is one lookup
// and no index can lie outside the table.
struct ExpansionTables {
    short ulaw[256];
    short alaw[256];
    ExpansionTables()
    {
        for (int i = 0; i < 256; ++i) {
            ulaw[i] = ExpandUlaw(static_cast<BYTE>(i));
            alaw[i] = ExpandAlaw(static_cast<BYTE>(i));
        }
    }
};

// Filled during static initialization and constant after that, so decoders on several threads can
// share it without a lock.
const ExpansionTables kTables;

short Clip(double dValue)
{
    // This test comes first because a NaN fails both comparisons below and would reach lrint,
    // whose result for it is unspecified.
    if (std::isnan(dValue))
        return 0;
    if (dValue >= 32767.0)
        return 32767;
    if (dValue <= -32768.0)
        return -32768;
    // The limits above leave nothing that rounds outside 16 bits: 32766.7 gives 32767 and -32767.7
    // gives -32768.
    return static_cast<short>(std::lrint(dValue));
}

// A signed integer of nBytes bytes as the top bits of 32, rounded to its top 16.
short RoundedTop(uint32_t nBits)
{
    // Half of the lowest kept bit is added in 64 bits, where the largest input cannot overflow.
    // The 24-bit 0x7FFFFF arrives as 0x7FFFFF00 and rounds to 32768, hence the clip; a 16-bit
    // sample has zeros below and passes unchanged.
    const int64_t nRounded = (static_cast<int64_t>(static_cast<int32_t>(nBits)) + 0x8000) >> 16;
    return static_cast<short>(nRounded > 32767 ? 32767 : nRounded);
}

uint32_t Integer(const BYTE* p, DWORD nBytes, BOOL bBigEndian)
{
    uint32_t n = 0;
    // The most significant byte is taken first in either order: the first in memory when
    // big-endian, else the last.
    for (DWORD i = 0; i < nBytes; ++i)
        n = n << 8 | p[bBigEndian ? i : nBytes - 1 - i];
    // Moves the sample's sign bit to bit 31, so that one signed cast serves the different widths:
    // the little-endian bytes 34 12 become 0x12340000. nBytes must be 1 to 4.
    return n << (8 * (4 - nBytes));
}

// PCM by the bytes that hold a sample: fewer valid bits than those (12 in
// 16-bit words, 20 in 24-bit ones) are read as the full width.
SAMPLECODING PcmOfWidth(WORD wBits, BOOL bSignedBytes)
{
    if (wBits == 8)
        return bSignedBytes ? CODING_PCM_S8 : CODING_PCM_U8;
    // Rounds up to whole bytes: 12 bits give 19 / 8 = 2 and are read as 16. Widths of 1 to 7 bits
    // give 1 and fall to the default, so they are not decoded.
    switch ((wBits + 7) / 8) {
    case 2: return wBits > 8 ? CODING_PCM_S16 : CODING_NONE;
    case 3: return CODING_PCM_S24;
    case 4: return CODING_PCM_S32;
    default: return CODING_NONE;
    }
}

SAMPLECODING CodingOfTag(WORD wTag, WORD wBits, BOOL bSphere)
{
    // The tag alone does not settle the coding: a width that does not belong to it, such as u-law
    // of 16 bits, gives CODING_NONE.
    switch (wTag) {
    case kPcm: return PcmOfWidth(wBits, bSphere);
    case kFloat: return wBits == 32 ? CODING_FLOAT32 : wBits == 64 ? CODING_FLOAT64 : CODING_NONE;
    case kAlaw: return wBits == 8 ? CODING_ALAW : CODING_NONE;
    case kUlaw: return wBits == 8 ? CODING_ULAW : CODING_NONE;
    default: return CODING_NONE;
    }
}

}  // namespace

SAMPLECODING CSampleDecoder::CodingOf(const ZOQFILEFACTS& facts)
{
    // A frame must be exactly its channels' samples, without padding: two channels of 24 bits need
    // 6 bytes. With the zeros refused too, a coding other than CODING_NONE implies a frame size
    // above 0.
    if (facts.wChannels == 0 || facts.wBitsPerSample == 0 ||
        facts.wBlockAlign != facts.wChannels * ((facts.wBitsPerSample + 7u) / 8u))
        return CODING_NONE;
    const bool bSphere = facts.nFileType == FILETYPE_TIMIT;
    // The shorten decoder reads 16-bit samples of up to its most channels.
    if (bSphere && facts.bShorten && (facts.wChannels > CShortenDecoder::kMostChannels || facts.wBitsPerSample != 16))
        return CODING_NONE;
    const SAMPLECODING nCoding = CodingOfTag(facts.wFormatTag, facts.wBitsPerSample, bSphere);
    // A SPHERE file's floats are not a coding of its own.
    return bSphere && (nCoding == CODING_FLOAT32 || nCoding == CODING_FLOAT64) ? CODING_NONE : nCoding;
}

BOOL CSampleDecoder::IsWider(SAMPLECODING nCoding)
{
    return nCoding == CODING_PCM_S24 || nCoding == CODING_PCM_S32 || nCoding == CODING_FLOAT32 ||
           nCoding == CODING_FLOAT64;
}

LPCTSTR CSampleDecoder::NameOf(SAMPLECODING nCoding)
{
    // The signed and unsigned 8-bit codings share a name. A coding that is not decoded gives an
    // empty string, not NULL.
    switch (nCoding) {
    case CODING_PCM_U8:
    case CODING_PCM_S8: return "8-bit PCM";
    case CODING_PCM_S16: return "16-bit PCM";
    case CODING_PCM_S24: return "24-bit PCM";
    case CODING_PCM_S32: return "32-bit PCM";
    case CODING_FLOAT32: return "32-bit float";
    case CODING_FLOAT64: return "64-bit float";
    case CODING_ULAW: return "u-law";
    case CODING_ALAW: return "A-law";
    default: return "";
    }
}

CSampleDecoder::CSampleDecoder()
    : m_nCoding(CODING_NONE), m_bBigEndian(FALSE), m_dwFrameBytes(0), m_dwSampleBytes(0), m_dwChannelOffset(0)
{
}

BOOL CSampleDecoder::Set(const ZOQFILEFACTS& facts, WORD wChannel)
{
    const SAMPLECODING nCoding = CodingOf(facts);
    // The checks stand before the first assignment, so a refused call leaves earlier settings in
    // force.
    if (nCoding == CODING_NONE || wChannel > facts.wChannels || (wChannel == 0 && facts.wChannels != 1))
        return FALSE;
    const WORD wIndex = wChannel == 0 ? 0 : static_cast<WORD>(wChannel - 1);
    m_nCoding = nCoding;
    // A shorten stream decodes to little-endian samples whatever the header says.
    m_bBigEndian = facts.bBigEndian && !facts.bShorten;
    m_dwFrameBytes = facts.wBlockAlign;
    m_dwSampleBytes = (facts.wBitsPerSample + 7u) / 8u;
    // Channel 2 of a 24-bit stereo file has index 1 and starts 1 * 3 = 3 bytes into its 6-byte
    // frame.
    m_dwChannelOffset = wIndex * m_dwSampleBytes;
    return TRUE;
}

short CSampleDecoder::DecodeOne(const BYTE* p) const
{
    switch (m_nCoding) {
    case CODING_PCM_U8: return static_cast<short>((p[0] - 128) * 256);
    case CODING_PCM_S8: return static_cast<short>(static_cast<signed char>(p[0]) * 256);
    case CODING_PCM_S16:
    case CODING_PCM_S24:
    case CODING_PCM_S32: return RoundedTop(Integer(p, m_dwSampleBytes, m_bBigEndian));
    case CODING_FLOAT32: {
        const uint32_t nBits = Integer(p, 4, m_bBigEndian);
        float f;
        // The bits are copied, since reading them through a float pointer would break the aliasing
        // rules.
        std::memcpy(&f, &nBits, sizeof f);
        return Clip(f * 32768.0);
    }
    case CODING_FLOAT64: {
        uint64_t nBits = 0;
        for (int b = 7; b >= 0; --b)
            nBits = nBits << 8 | p[b];
        double d;
        std::memcpy(&d, &nBits, sizeof d);
        return Clip(d * 32768.0);
    }
    case CODING_ULAW: return kTables.ulaw[p[0]];
    case CODING_ALAW: return kTables.alaw[p[0]];
    default: return 0;
    }
}

void CSampleDecoder::Decode(const BYTE* pFrames, DWORD nFrames, short* pSamples) const
{
    // Starts at the chosen channel's sample in the first frame; a whole frame's stride then lands
    // on the same channel in the next.
    const BYTE* p = pFrames + m_dwChannelOffset;
    for (DWORD i = 0; i < nFrames; ++i, p += m_dwFrameBytes)
        pSamples[i] = DecodeOne(p);
}

// A frame wider than the decoder's bytes (thousands of channels) is read in
// pieces, and only the chosen sample's bytes kept: 1 sample, 0 at the end of
// the source (*pbShort), -1 when a read failed.
LONG CSampleDecoder::ReadWideFrame(CFrameSource& source, short* pSample, bool* pbShort)
{
    // Eight bytes hold the widest sample, a 64-bit float.
    BYTE abSample[8] = {};
    DWORD dwAt = 0;
    while (dwAt < m_dwFrameBytes) {
        const LONG lPiece = static_cast<LONG>(std::min<DWORD>(sizeof m_abFrames, m_dwFrameBytes - dwAt));
        const LONG lRead = source.ReadStored(m_abFrames, lPiece);
        if (lRead < 0)
            return -1;
        // The part of the chosen sample that lies in this piece.
        const DWORD dwEnd = dwAt + static_cast<DWORD>(lRead);
        // The overlap of this piece with the sample, in offsets from the frame's start. A 3-byte
        // sample at 16383 crosses the first piece's end at 16384: one byte is copied from that
        // piece and two from the next.
        const DWORD dwFrom = std::max(dwAt, m_dwChannelOffset);
        const DWORD dwTo =
            std::min<DWORD>(dwEnd, m_dwChannelOffset + std::min<DWORD>(m_dwSampleBytes, sizeof abSample));
        if (dwFrom < dwTo)
            std::memcpy(abSample + (dwFrom - m_dwChannelOffset), m_abFrames + (dwFrom - dwAt), dwTo - dwFrom);
        dwAt = dwEnd;
        // A frame cut off by the end gives no sample, even if the chosen channel's bytes had
        // already come.
        if (lRead < lPiece) {
            *pbShort = true;
            return 0;
        }
    }
    *pSample = DecodeOne(abSample);
    return 1;
}

LONG CSampleDecoder::ReadFrames(CFrameSource& source, short* pSamples, LONG nSamples, bool* pbShort)
{
    const LONG lFrameBytes = static_cast<LONG>(m_dwFrameBytes);
    // Whole frames that fit the buffer: 4096 of 4 bytes. The result is 0 for a frame above 16384
    // bytes, which takes the path by pieces.
    const LONG lFramesAtOnce = static_cast<LONG>(sizeof m_abFrames) / lFrameBytes;
    LONG lDone = 0;
    *pbShort = false;
    if (lFramesAtOnce == 0) {
        LONG lOne = 1;
        while (lDone < nSamples && (lOne = ReadWideFrame(source, pSamples + lDone, pbShort)) == 1)
            ++lDone;
        return lOne < 0 ? -1 : lDone;
    }
    while (lDone < nSamples) {
        // Asking for whole frames keeps the next read on a frame boundary.
        const LONG lWanted = std::min(nSamples - lDone, lFramesAtOnce) * lFrameBytes;
        const LONG lRead = source.ReadStored(m_abFrames, lWanted);
        if (lRead < 0)
            return -1;
        // The bytes of a last, incomplete frame are dropped.
        const LONG lWhole = lRead / lFrameBytes;
        Decode(m_abFrames, static_cast<DWORD>(lWhole), pSamples + lDone);
        lDone += lWhole;
        if (lRead < lWanted) {
            *pbShort = true;
            break;
        }
    }
    return lDone;
}
