/// \file
/// Reads TIMIT corpus files: a NIST SPHERE text header read through
/// CSphereHeader (its fields by position, or by name where they stand in
/// another order than TIMIT's; its sample_coding by name), then
/// the raw samples (big-endian ones swapped), or, where the header's sample_coding says
/// "pcm,embedded-shorten-...", the samples a shorten stream decodes to, as
/// they are read. Holds no file between calls: each block opens the file,
/// reads at its position and closes it, so a file that cannot be positioned
/// (a pipe) is refused at OpenRead.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "files/SampleDecoder.h"
#include "files/ShortenDecoder.h"
#include "files/SphereHeader.h"

/// The TIMIT reader. One object serves one thread at a time; readers of
/// their own read at once.
class ZOQ_API CTimitFile : public CObject {
public:
    /// A closed reader.
    CTimitFile();
    /// Holds no file between calls, so there is nothing to close.
    ~CTimitFile() override;

    /// Reads the header and gives the rate, bytes per sample and sample count;
    /// FALSE when already open or the header cannot be read.
    BOOL OpenRead(const CString& strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    /// The same, the header and the length read through a handle the caller
    /// has open on strPath (from its start; the handle stays the caller's,
    /// its position then anywhere), so that a caller that has opened the
    /// file already need not open it again. The blocks are read by path.
    BOOL OpenRead(HMMIO hmmio, const CString& strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    /// How the opens that follow hand out the samples, as
    /// CWaveFile::SetDecoding: FALSE (the start) the file's own, TRUE the
    /// 16-bit samples of channel wChannel (1-based; 0 for a mono file),
    /// expanded from u-law or A-law, 8-bit ones scaled, wider ones on the
    /// 16-bit scale; the opens then give 2 bytes per sample and refuse a
    /// file whose coding or channel cannot be so read. The owner's thread.
    void SetDecoding(BOOL bDecode, WORD wChannel);
    /// Reads the next lBytes sample bytes, always 16-bit little-endian where
    /// the samples are 16-bit (a shorten file's decoded, a byte format of
    /// "10" swapped): lBytes, fewer where the samples the file holds end, or
    /// -1 when not open, none are left or the read failed. A shorten stream
    /// may fail after giving samples: ReadFailed tells.
    LONG ReadDataBytes(char* pBuffer, LONG lBytes);
    /// TRUE when the last ReadDataBytes failed (the file gone, cut shorter
    /// than it was at OpenRead, unreadable, a shorten stream that is corrupt,
    /// holds fewer or more samples than the header's sample_count or lacks its
    /// quit command) rather than reached the end of the samples it held. The
    /// owner's thread.
    BOOL ReadFailed() const { return m_bReadFailed; }
    /// Why the last failed read failed where the reader knows more than that
    /// it failed (a shorten stream's cause); "" otherwise.
    const CString& GetReadError() const { return m_strReadError; }
    /// TRUE when the file opened last holds shorten-compressed samples.
    BOOL IsShorten() const { return m_bShorten; }
    /// TRUE when the file opened last holds big-endian 16-bit samples, which
    /// ReadDataBytes swaps.
    BOOL IsByteSwapped() const { return m_bSwapBytes; }
    /// TRUE when the header of the file opened last was read by its fields'
    /// names, its fields standing in another order than TIMIT's
    /// (CSphereHeader::InAnotherOrder).
    BOOL IsReadByName() const { return m_bByName; }
    /// Closes the reader; TRUE.
    BOOL Close();

    /// The header of the file opened last.
    const TIMITHEADER& GetHeader() const { return m_Header; }
    /// The SPHERE header of the file opened last, both ways, as OpenRead read
    /// it (empty when it could not be read), so that a caller asking for
    /// more of it need not read the file again.
    const CSphereHeader& GetSphereHeader() const { return m_Sphere; }

    /// \cond
protected:
    BOOL ReadHeader(HMMIO hmmio);
    BOOL MeasureLength(HMMIO hmmio);
    LONG ReadShorten(char* pBuffer, LONG lBytes);
    LONG ReadStored(char* pBuffer, LONG lBytes);
    BOOL TakeDecoding();
    LONG ReadDecoded(short* pSamples, LONG nSamples);
    void CheckShortenEnd(CShortenSource& stream);
    void FailShorten(const CString& strCause);

    LONG m_lReadPos;
    CString m_strPath;
    TIMITHEADER m_Header;
    CSphereHeader m_Sphere;
    BOOL m_bIsOpen;
    // The file's length at OpenRead: a read that comes short of it failed.
    DWORD m_dwLengthAtOpen;
    BOOL m_bReadFailed;
    CString m_strReadError;
    BOOL m_bShorten;
    CShortenDecoder m_Shorten;
    // Samples the shorten stream gave so far, every channel's.
    uint64_t m_nDecoded;
    // sample_byte_format "10": big-endian 16-bit samples, swapped as read.
    BOOL m_bSwapBytes;
    // The header's fields stand in another order than TIMIT's: read by name.
    BOOL m_bByName;
    // How the opens hand out samples, and the open file's decoding: the
    // bytes of a frame as stored, 0 where its bytes are handed out as they are.
    BOOL m_bDecode;
    WORD m_wDecodeChannel;
    DWORD m_dwFrameBytes;
    CSampleDecoder m_decoder;
    /// \endcond
};
