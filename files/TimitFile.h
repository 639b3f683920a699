/// \file
/// Reads TIMIT corpus files: a NIST SPHERE text header read by position (a
/// header whose fields are not in TIMIT's order, as sox and libsndfile write
/// them, by the fields' names), then
/// the raw samples (big-endian ones swapped), or, where the header's sample_coding says
/// "pcm,embedded-shorten-...", the samples a shorten stream decodes to, as
/// they are read. Holds no file between calls: each block opens the file,
/// reads at its position and closes it, so a file that cannot be positioned
/// (a pipe) is refused at OpenRead.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "files/ShortenDecoder.h"

/// The header fields in the order the file holds them; zeros and empty texts
/// for fields a short header lacks.
struct TIMITHEADER {
    CString strHeaderId;         ///< the first token, e.g. "NIST_1A" or "NIST_1A_mic"
    LONG lHeaderSize;            ///< bytes before the first sample
    CString strDatabaseId;       ///< database_id
    CString strDatabaseVersion;  ///< database_version
    CString strUtteranceId;      ///< utterance_id
    LONG lChannelCount;          ///< channel_count
    LONG lSampleCount;           ///< sample_count
    LONG lSampleRate;            ///< sample_rate, in Hz
    LONG lSampleMin;             ///< sample_min
    LONG lSampleMax;             ///< sample_max
    LONG lBytesPerSample;        ///< sample_n_bytes
    CString strByteFormat;       ///< sample_byte_format
    LONG lSigBits;               ///< sample_sig_bits
    CString strMicrophone;       ///< the microphone field of "NIST_1A_mic", else "(unknown)"
};

/// The TIMIT reader. Every reader in the process shares one file object for
/// its blocks: use them all from one thread.
class ZOQ_API CTimitFile : public CObject {
public:
    /// A closed reader.
    CTimitFile();
    /// Holds no file between calls, so there is nothing to close.
    ~CTimitFile() override;

    /// Reads the header and gives the rate, bytes per sample and sample count;
    /// FALSE when already open or the header cannot be read.
    BOOL OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    /// Reads the next lBytes sample bytes, always 16-bit little-endian where
    /// the samples are 16-bit (a shorten file's decoded, a byte format of
    /// "10" swapped): lBytes, or -1 when not open or fewer are left.
    LONG ReadDataBytes(char* pBuffer, LONG lBytes);
    /// TRUE when the last ReadDataBytes gave -1 for a failure (the file gone,
    /// cut shorter than it was at OpenRead, unreadable, a shorten stream that
    /// is corrupt or holds fewer samples than the header's sample_count)
    /// rather than for the end of the samples it held. The owner's thread.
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
    /// names, its fields not standing where TIMIT puts them.
    BOOL IsReadByName() const { return m_bByName; }
    /// Closes the reader; TRUE.
    BOOL Close();

    /// The header of the file opened last.
    const TIMITHEADER& GetHeader() const { return m_Header; }

    /// \cond
protected:
    BOOL ReadHeader();
    BOOL MeasureLength();
    LONG ReadShorten(char* pBuffer, LONG lBytes);

    LONG m_lReadPos;
    CString m_strPath;
    TIMITHEADER m_Header;
    BOOL m_bIsOpen;
    // The file's length at OpenRead: a read that comes short of it failed.
    DWORD m_dwLengthAtOpen;
    BOOL m_bReadFailed;
    CString m_strReadError;
    BOOL m_bShorten;
    CShortenDecoder m_Shorten;
    // Samples the shorten stream gave so far.
    DWORD m_dwDecoded;
    // sample_byte_format "10": big-endian 16-bit samples, swapped as read.
    BOOL m_bSwapBytes;
    // The header's fields are not in TIMIT's order: read by their names.
    BOOL m_bByName;
    /// \endcond
};
