/// \file
/// Decodes a shorten stream, as the LDC corpora after TIMIT embed it in their
/// SPHERE files (sample_coding "pcm,embedded-shorten-v2.00"): 16-bit
/// samples of up to 8 channels, stream versions 1 and 2, every predictor
/// (DIFF0 to DIFF3, QLPC, ZERO), bit shift and block size commands; verbatim
/// sections are skipped. A stream of several channels holds a block of each
/// channel in turn, each channel with its own history and means; the samples
/// are handed out interleaved, a frame at a time, as the file held them
/// before it was compressed. The decoder pulls its bytes from a
/// CShortenSource as it needs them and keeps one block of each channel and
/// its predictor's history, so its memory is bounded by the stream's own
/// limits (65535 samples a block, 1024 coefficients, 32768 means, 8
/// channels), never by a count the file states.
#pragma once

#include "afx/String.h"
#include "win/WinTypes.h"

/// Where a CShortenDecoder takes the stream's bytes from.
class ZOQ_API CShortenSource {
public:
    /// Nothing to release.
    virtual ~CShortenSource();
    /// Up to nBytes next bytes of the stream into pBuffer: how many, 0 at the
    /// end of the stream, -1 when they cannot be read.
    virtual LONG ReadStream(BYTE* pBuffer, LONG nBytes) = 0;
};

/// A shorten decoder for one stream at a time. One thread at a time.
class ZOQ_API CShortenDecoder {
public:
    /// The bytes of the stream fetched from the source at a time.
    static const LONG kInputBytes = 16384;
    /// The most channels a stream may hold, as ffmpeg's decoder reads them.
    static const int kMostChannels = 8;

    /// TRUE for a SPHERE header's sample_coding that marks a shorten stream
    /// ("pcm,embedded-shorten-v2.00" and the other versions of the program).
    static BOOL IsShortenCoding(LPCTSTR pszCoding);

    /// Ready for a stream's first byte.
    CShortenDecoder();
    /// Frees the decoder's state.
    ~CShortenDecoder();

    /// Forgets the stream and frees its state: the next Decode starts a new one.
    void Reset();
    /// Decodes the next nSamples samples into pSamples, the channels of each
    /// frame in turn, reading the stream's header first when nothing of it
    /// has been read: how many, fewer only where the stream ends (its quit
    /// command, after a whole frame), or -1 for a stream that is corrupt,
    /// ends before its quit command or within a frame's blocks, is not
    /// 16-bit, holds more than kMostChannels channels, or whose source fails;
    /// GetError then tells why, and every later call fails.
    /// Throws CMemoryException* when the state cannot be allocated.
    LONG Decode(CShortenSource& source, short* pSamples, LONG nSamples);
    /// Why the last Decode failed; "" when none did.
    const CString& GetError() const { return m_strError; }
    /// TRUE once the stream's quit command has been read.
    BOOL AtEnd() const { return m_bEnded; }
    /// The stream's version (1 or 2); 0 before its header is read.
    int GetVersion() const { return m_nVersion; }
    /// The channels the stream holds; 0 before its header is read.
    int GetChannels() const { return m_nChannels; }

    /// \cond
private:
    CShortenDecoder(const CShortenDecoder&) = delete;
    CShortenDecoder& operator=(const CShortenDecoder&) = delete;

    bool Fail(const char* pszWhy);
    void TopUp();
    bool Refill(CShortenSource& source);
    bool ReadBits(CShortenSource& source, int nBits, DWORD& dwValue);
    bool ReadUvar(CShortenSource& source, int nBits, DWORD& dwValue);
    bool ReadSvar(CShortenSource& source, int nBits, LONG& lValue);
    bool ReadUint(CShortenSource& source, DWORD& dwValue);
    bool ReadHeader(CShortenSource& source);
    bool NextBlock(CShortenSource& source);
    bool DecodeBlock(CShortenSource& source, DWORD dwCommand);
    LONG* History(int nChannel) const;
    LONG* Means(int nChannel) const;
    LONG BlockOffset(const LONG* pMeans) const;
    void UpdateMeans(const LONG* pBlock, LONG* pMeans);
    LONG HandOut(short* pSamples, LONG nSamples);

    BYTE* m_pInput;
    LONG m_nInputLength;
    LONG m_nInputPos;
    unsigned long long m_nBitBuffer;  // the bits held, from its most significant end
    int m_nBitCount;

    int m_nVersion;
    int m_nChannels;
    LONG m_nMaxBlockSize;
    LONG m_nBlockSize;
    LONG m_nWrap;
    LONG m_nMeans;
    int m_nBitShift;
    LONG m_lLpcOffset;
    LONG* m_pHistory;  // each channel's m_nWrap samples of history, then its block
    LONG* m_pMeans;  // each channel's m_nMeans + 1
    LONG* m_pCoefficients;
    int m_nChannel;  // the channel whose block comes next
    int m_anBitShift[kMostChannels];  // the bit shift of each channel's block
    LONG m_nBlockRead;  // samples of the frames already handed out
    LONG m_nBlockHeld;  // samples of the frames decoded: a block of each channel
    BOOL m_bEnded;
    BOOL m_bFailed;
    CString m_strError;
    /// \endcond
};
