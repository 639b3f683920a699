/// \file
/// The one reading of a NIST SPHERE header. It is read two ways: by position,
/// token after token as the TIMIT reader takes it (CTimitFile reads its header
/// through here), and line by line, each field by its name with its type, its
/// value's text and the byte where it stands. Whether the two agree on TIMIT's
/// fields tells whether the TIMIT reader reads the header as it is meant.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "win/Mmio.h"

/// The header fields in the order the TIMIT reader takes them; zeros and empty
/// texts for fields a short header lacks.
struct TIMITHEADER {
    CString strHeaderId;  ///< the first token, e.g. "NIST_1A" or "NIST_1A_mic"
    LONG lHeaderSize;  ///< bytes before the first sample
    CString strDatabaseId;  ///< database_id
    CString strDatabaseVersion;  ///< database_version
    CString strUtteranceId;  ///< utterance_id
    LONG lChannelCount;  ///< channel_count
    LONG lSampleCount;  ///< sample_count
    LONG lSampleRate;  ///< sample_rate, in Hz
    LONG lSampleMin;  ///< sample_min
    LONG lSampleMax;  ///< sample_max
    LONG lBytesPerSample;  ///< sample_n_bytes
    CString strByteFormat;  ///< sample_byte_format
    LONG lSigBits;  ///< sample_sig_bits
    CString strMicrophone;  ///< the microphone field of "NIST_1A_mic", else "(unknown)"
};

/// A field's type, as its tag names it.
enum SPHERETYPE {
    SPHERE_INTEGER = 'i',  ///< "-i"
    SPHERE_REAL = 'r',  ///< "-r"
    SPHERE_STRING = 's',  ///< "-sN", N characters
    SPHERE_UNKNOWN = '?'  ///< any other tag
};

/// What makes a header unsound: the TIMIT reader refuses such a header.
enum SPHEREFAULT {
    SPHERE_SOUND = 0,  ///< no fault
    SPHERE_SIZE_NOT_NUMBER,  ///< the size line is not a whole number
    SPHERE_SIZE_NOT_1024,  ///< the size is not a positive multiple of 1024
    SPHERE_SIZE_BELOW_TEXT,  ///< the size is smaller than the header's own text
    SPHERE_VALUE_NOT_OF_TYPE  ///< a field's value cannot be read as its type
};

/// One field line of the header: "name -type value".
struct SPHEREFIELD {
    CString strName;  ///< the field's name, e.g. "sample_rate"
    CString strTag;  ///< its type tag as written, e.g. "-i" or "-s2"
    SPHERETYPE nType;  ///< the type the tag names
    int nLength;  ///< SPHERE_STRING: the N of "-sN"; otherwise 0
    CString strText;  ///< the value's text: N characters of a string, else the token after the tag
    UINT nLineOffset;  ///< the byte of the file where the field's line starts
    UINT nValueOffset;  ///< the byte where the value's text starts (the line's end when it has none)
};

/// How a SPHERE file's samples are coded, as its sample_coding names them.
enum SPHERECODING {
    SPHERE_PCM = 0,  ///< "pcm", or no sample_coding
    SPHERE_ULAW,  ///< "ulaw" or "mu-law": G.711 u-law, one byte a sample
    SPHERE_ALAW,  ///< "alaw": G.711 A-law, one byte a sample
    SPHERE_OTHER_CODING  ///< anything else, shorten carrying another coding than pcm included
};

/// How the TIMIT reader reads a header, decided once for every caller (the
/// reader itself, the file facts): where its fields are taken from, the
/// values it takes, the samples' byte order and coding.
struct SPHEREREADING {
    BOOL bByName;  ///< the fields stand in another order than TIMIT's and are taken by name
    TIMITHEADER fields;  ///< the fields as read: by position, or by name where bByName
    BOOL bBigEndian;  ///< samples of more than one byte stored high byte first ("10", "210", "3210")
    SPHERECODING nCoding;  ///< the samples' coding
    BOOL bShorten;  ///< the samples are shorten-compressed
    CString strCoding;  ///< sample_coding as written ("" when the header has none)
};

/// A SPHERE header read both ways. One object serves one thread at a time.
class ZOQ_API CSphereHeader : public CObject {
public:
    /// Nothing read yet.
    CSphereHeader();
    ~CSphereHeader() override;

    /// Reads strPath's header both ways. FALSE when it cannot be read by
    /// position, exactly where the TIMIT reader fails; the lines are then
    /// not read either.
    BOOL Read(const CString& strPath);
    /// The same for the file an open handle reads, from its start: one
    /// handle serves both ways, and reads past the header's text only where
    /// the positions run on beyond it. The handle stays the caller's, its
    /// position then anywhere.
    BOOL Read(HMMIO hmmio);
    /// Reads strPath's header by position only, as the TIMIT reader takes it,
    /// into *pHeader (reset first, so nothing of an earlier file shows
    /// through). FALSE when the file does not open or a read fails.
    static BOOL ReadByPosition(const CString& strPath, TIMITHEADER* pHeader);
    /// The same for the file an open handle reads, from its start; the
    /// handle stays the caller's.
    static BOOL ReadByPosition(HMMIO hmmio, TIMITHEADER* pHeader);

    /// The fields by position: what the TIMIT reader reads.
    const TIMITHEADER& GetTimitFields() const { return m_timit; }
    /// TRUE when TIMIT's fields stand where the TIMIT reader reads them: the
    /// first lines name TIMIT's fields in TIMIT's order, and every value read
    /// by position is the value of the field of that name (the header's size
    /// too). Only then does the TIMIT reader read the header as it is meant.
    BOOL InTimitLayout() const;
    /// TRUE when some field of the header's first lines names another field
    /// than TIMIT's at that place (as sox and libsndfile write SPHERE): read
    /// by position, such a header gives the values of other fields, so the
    /// TIMIT reader takes its fields by their names.
    BOOL InAnotherOrder() const;

    /// How the TIMIT reader reads the header: its fields, byte order and
    /// coding. Made once for each header read, however many callers ask.
    const SPHEREREADING& GetReading() const;

    /// The first line's text: "NIST_1A" or "NIST_1A_mic".
    const CString& GetId() const { return m_strId; }
    /// The second line's text: the header's stated size, e.g. "   1024".
    const CString& GetSizeText() const { return m_strSizeText; }
    /// The byte where the second line starts.
    UINT GetSizeOffset() const { return m_nSizeOffset; }
    /// The header's stated size as the TIMIT reader reads it: where the samples start.
    LONG GetStatedSize() const { return m_timit.lHeaderSize; }
    /// The bytes of the header's text, its "end_head" line included; 0 when
    /// no such line was found in the first 64 KiB.
    UINT GetTextBytes() const { return m_nTextBytes; }

    /// The field lines before "end_head", in the file's order.
    int GetFieldCount() const { return m_nFields; }
    /// Field nIndex (0 to GetFieldCount() - 1).
    const SPHEREFIELD& GetField(int nIndex) const { return m_pFields[nIndex]; }
    /// The first field of that name, or NULL.
    const SPHEREFIELD* Find(LPCTSTR pszName) const;
    /// The value of the first field of that name read as a number (as the
    /// TIMIT reader reads a number); FALSE, leaving *plValue, when there is
    /// no such field or its text does not start with one.
    BOOL GetLong(LPCTSTR pszName, LONG* plValue) const;
    /// The text of the first field of that name, or "" when there is none.
    CString GetText(LPCTSTR pszName) const;
    /// A field that the header gives again with another value: the first
    /// such repetition, or NULL when the header does not contradict itself.
    const SPHEREFIELD* FindContradiction() const;
    /// The first fault of a header read both ways, SPHERE_SOUND when it has
    /// none: its size, as the TIMIT reader reads it, must be a positive
    /// multiple of 1024, not smaller than the header's text (where an
    /// end_head line shows its end), and every value of a field of type -i,
    /// -r or -sN readable as that type (an integer, a real, N characters).
    SPHEREFAULT GetFault() const;
    /// The first field whose value cannot be read as its type, or NULL.
    const SPHEREFIELD* FindBadValue() const;

    /// \cond
private:
    CSphereHeader(const CSphereHeader&) = delete;
    CSphereHeader& operator=(const CSphereHeader&) = delete;
    BOOL ReadLines(HMMIO hmmio, const char* pFirst, UINT nFirst);
    BOOL TakeFieldsByPosition(const char* pText);
    void TakeLines(const char* pText, UINT nBytes);
    void ClearLines();
    SPHEREFIELD& NewField();
    void Clear();

    TIMITHEADER m_timit;
    CString m_strId;
    CString m_strSizeText;
    UINT m_nSizeOffset;
    UINT m_nTextBytes;
    SPHEREFIELD* m_pFields;
    int m_nFields;
    int m_nCapacity;
    mutable SPHEREREADING m_reading;
    mutable BOOL m_bReadingMade;
    /// \endcond
};
