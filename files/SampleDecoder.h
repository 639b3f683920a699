/// \file
/// The samples of one channel of a file's frames, as 16-bit values: the one
/// decoding every reader hands its samples out through when it decodes. Codings
/// of 16 bits or fewer (8-bit, 16-bit, u-law, A-law) come out exactly as
/// stored; wider ones (24-bit and 32-bit PCM, 32 and 64-bit float) on the
/// 16-bit scale, rounded to the nearest value and clipped.
#pragma once

#include "files/FileFacts.h"

/// How one sample is stored.
enum SAMPLECODING {
    CODING_NONE = 0,  ///< a coding that is not decoded
    CODING_PCM_U8,  ///< 8-bit unsigned PCM (WAVE): (x - 128) * 256
    CODING_PCM_S8,  ///< 8-bit signed PCM (SPHERE): x * 256
    CODING_PCM_S16,  ///< 16-bit PCM
    CODING_PCM_S24,  ///< 24-bit PCM: s / 256
    CODING_PCM_S32,  ///< 32-bit PCM: s / 65536
    CODING_FLOAT32,  ///< 32-bit IEEE float: x * 32768
    CODING_FLOAT64,  ///< 64-bit IEEE float: x * 32768
    CODING_ULAW,  ///< G.711 u-law, one byte
    CODING_ALAW  ///< G.711 A-law, one byte
};

/// Where a reader's stored bytes come from, for CSampleDecoder::ReadFrames.
class ZOQ_API CFrameSource {
public:
    virtual ~CFrameSource() = default;
    /// Reads up to lBytes stored bytes: the bytes read, fewer at the end, -1
    /// for a failed read.
    virtual LONG ReadStored(BYTE* pBuffer, LONG lBytes) = 0;
};

/// The decoding of one file's frames. Holds only its settings: any thread.
class ZOQ_API CSampleDecoder {
public:
    /// The coding of the file the facts describe, CODING_NONE for one that is
    /// not decoded (ADPCM, GSM, a width that is not its format's, a SPHERE
    /// coding other than pcm, ulaw and alaw, shorten of other than 16 bits or
    /// of more channels than CShortenDecoder::kMostChannels).
    static SAMPLECODING CodingOf(const ZOQFILEFACTS& facts);
    /// TRUE when the coding's samples are wider than 16 bits, so that they
    /// are read on the 16-bit scale rather than as stored.
    static BOOL IsWider(SAMPLECODING nCoding);
    /// The coding's name as a user knows it: "24-bit PCM", "u-law", ...
    static LPCTSTR NameOf(SAMPLECODING nCoding);

    /// Nothing set: decodes nothing.
    CSampleDecoder();
    /// Decodes frames of the facts' file, taking channel wChannel of each
    /// (1-based; 0 for a mono file's one channel); FALSE, leaving the decoder
    /// as it was, when the coding is not decoded, the channel is not the
    /// file's, or none is chosen of several.
    BOOL Set(const ZOQFILEFACTS& facts, WORD wChannel);
    /// TRUE when the samples set are one channel of 16-bit PCM, which a
    /// reader hands out as it reads them, without decoding.
    BOOL IsPlain() const { return m_nCoding == CODING_PCM_S16 && m_dwFrameBytes == 2; }
    /// The bytes of one frame as stored.
    DWORD GetFrameBytes() const { return m_dwFrameBytes; }
    /// Decodes nFrames frames from pFrames into nFrames samples at pSamples.
    void Decode(const BYTE* pFrames, DWORD nFrames, short* pSamples) const;
    /// Reads up to nSamples frames from the source and decodes them, a piece
    /// at a time through bytes of the decoder's own, so that nothing is asked
    /// for: the samples given, or -1 when a read failed. *pbShort tells
    /// whether the source gave fewer bytes than asked (its end).
    LONG ReadFrames(CFrameSource& source, short* pSamples, LONG nSamples, bool* pbShort);

    /// \cond
private:
    short DecodeOne(const BYTE* p) const;
    LONG ReadWideFrame(CFrameSource& source, short* pSample, bool* pbShort);

    SAMPLECODING m_nCoding;
    BOOL m_bBigEndian;
    DWORD m_dwFrameBytes;
    DWORD m_dwSampleBytes;
    DWORD m_dwChannelOffset;
    BYTE m_abFrames[16384];
    /// \endcond
};
