// What a sound file's header says and what the file really holds, read
// without its samples: enough for a calling program to tell whether the
// component would read the file as it is meant to be read (CReadPolicy
// tells it). The header is read by the readers' own means: a WAVE file's
// chunks as CWaveFile finds them, a SPHERE header through CSphereHeader.
#pragma once

#include <cstdint>

#include "afx/String.h"
#include "win/Mmio.h"

class CSphereHeader;
class CWaveHeader;

#define FILETYPE_WAVE 1  ///< A RIFF WAVE file (its first byte is 'R').
#define FILETYPE_TIMIT 2  ///< A TIMIT (NIST SPHERE) file (its first byte is 'N').

#define HEADERFAULT_NONE 0  ///< The header gives every field the readers need.
#define HEADERFAULT_SAMPLE_COUNT 1  ///< TIMIT: sample_count missing, negative or not a number
#define HEADERFAULT_NO_SAMPLE_BYTES 2  ///< TIMIT: sample_n_bytes missing or not a number
#define HEADERFAULT_NO_BYTE_FORMAT 3  ///< TIMIT: 2-byte PCM samples without sample_byte_format

/// The facts of one sound file, as CZOQAudioInput::GetFileFacts reports them.
struct ZOQFILEFACTS {
    int nFileType;  ///< FILETYPE_WAVE or FILETYPE_TIMIT
    DWORD dwSampleRate;  ///< as GetFileInfo reports it (CFileFacts: the header's; the same wherever the reader reads the header as it is meant)
    DWORD dwNumBytes;  ///< as GetFileInfo reports it (CFileFacts: likewise)
    DWORD dwBytesPerSample;  ///< as GetFileInfo reports it (CFileFacts: likewise)
    WORD wFormatTag;  ///< WAVE: the format's tag (the sub-format's for an extensible one); TIMIT: the same tag for its sample_coding: 1 for PCM whose byte order is known (bBigEndian; shorten-compressed decoded), 7 for u-law, 6 for A-law, else 0
    WORD wChannels;  ///< channels per frame
    WORD wBitsPerSample;  ///< bits of one sample of one channel
    WORD wBlockAlign;  ///< bytes of one frame (WAVE; TIMIT: channels times sample bytes)
    DWORD dwAvgBytesPerSec;  ///< WAVE: the format's byte rate; TIMIT: rate times frame bytes
    BOOL bTimitLayout;  ///< TIMIT: the header's fields stand where the TIMIT reader reads them (CSphereHeader::InTimitLayout); WAVE: TRUE
    uint64_t nDataOffset;  ///< where the sample data starts in the file
    uint64_t nDeclaredBytes;  ///< the sample data's length as the header states it
    uint64_t
        nBytesHeld;  ///< the bytes the file really holds from the data's start on (shorten-compressed SPHERE: the header's length, whose shortfall only decoding finds)
    BOOL bFieldsByName;  ///< TIMIT: the header's fields stand in another order than TIMIT's (CSphereHeader::InAnotherOrder), so the reader takes them by their names; WAVE: FALSE
    BOOL bBigEndian;  ///< TIMIT: samples of more than one byte stored high byte first (sample_byte_format "10", "210", "3210"), which the reader swaps; WAVE: FALSE
    BOOL bShorten;  ///< TIMIT: shorten-compressed samples, which the reader decodes; WAVE: FALSE
    BOOL bContradicts;  ///< the header contradicts itself. WAVE: a later format chunk inside the RIFF size says otherwise than the first, which the reader uses; TIMIT: a field given twice with different values (CSphereHeader::FindContradiction)
    char szCoding[40];  ///< TIMIT: the header's sample_coding as written, cut to 39 characters; WAVE: ""
    int nHeaderFault;  ///< a field the header lacks or gives wrongly, which the reader would read as something else (HEADERFAULT_...); WAVE: HEADERFAULT_NONE
};

/// Reads the facts of a WAVE or SPHERE header that the file readers do not keep.
class ZOQ_API CFileFacts {
public:
    /// Fills *pFacts for a RIFF WAVE file from the chunks the WAVE reader
    /// uses: the RIFF chunk, the first format chunk inside it, the first data
    /// chunk after that. FALSE exactly where CWaveFile::OpenRead fails on the
    /// header. Any thread; it holds no state.
    static BOOL ReadWave(const CString& strPath, ZOQFILEFACTS* pFacts);
    /// The same for the file an open handle reads, from its start; the
    /// handle stays open and its position anywhere. What a caller that
    /// has opened the file already uses, so that it is opened once.
    static BOOL ReadWave(HMMIO hmmio, ZOQFILEFACTS* pFacts);
    /// The facts of a WAVE header read already (CWaveHeader::Read); the
    /// bytes held are taken as the header's, and no contradiction as found.
    static void ReadWave(const CWaveHeader& header, ZOQFILEFACTS* pFacts);
    /// What ReadWave of the handle gives, from a header read already from
    /// the file hmmio reads (CWaveFile::ReadHeader): the bytes the file
    /// holds and a later format that says otherwise are read through the
    /// handle, whose position is then anywhere.
    static void ReadWave(HMMIO hmmio, const CWaveHeader& header, ZOQFILEFACTS* pFacts);
    /// The same for a NIST SPHERE file, its fields taken by name; FALSE when
    /// its header cannot be read.
    static BOOL ReadSphere(const CString& strPath, ZOQFILEFACTS* pFacts);
    /// The same from a header read already (CTimitFile::GetSphereHeader)
    /// and the file's length (0 when it has none).
    static void ReadSphere(const CSphereHeader& header, uint64_t nFileLength, ZOQFILEFACTS* pFacts);
    /// The type the component reads a file as, from its first nBytes bytes:
    /// FILETYPE_WAVE when the first is 'R', FILETYPE_TIMIT when it is 'N',
    /// 0 for any other and for a file of fewer than four bytes. The one rule
    /// of the component's detection and of CReadPolicy's causes.
    static int TypeOf(const BYTE* pHead, UINT nBytes);
};
