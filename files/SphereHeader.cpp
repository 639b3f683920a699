#include "files/SphereHeader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "afx/Exception.h"
#include "files/DatFile.h"
#include "files/ShortenDecoder.h"

namespace {

// A SPHERE header is a few lines; more than this is not one we read.
const UINT kMaxHeaderText = 64 * 1024;
// Most headers end within their first kibibyte: the first piece of the file
// read for its lines, which the handle's first fill holds already.
const UINT kFirstPieceBytes = 4096;
const char kEndMark[] = "end_head";

// TIMIT's fields in the order its reader takes them.
enum TimitField {
    kDatabaseId,
    kDatabaseVersion,
    kUtteranceId,
    kChannelCount,
    kSampleCount,
    kSampleRate,
    kSampleMin,
    kSampleMax,
    kBytesPerSample,
    kByteFormat,
    kSigBits,
    kTimitFields
};
const std::string_view kTimitNames[kTimitFields] = {"database_id",        "database_version", "utterance_id",
                                                    "channel_count",      "sample_count",     "sample_rate",
                                                    "sample_min",         "sample_max",       "sample_n_bytes",
                                                    "sample_byte_format", "sample_sig_bits"};

// Where the value of each of TIMIT's fields goes in the fields by position,
// a text or a number; then the microphone's of "NIST_1A_mic".
struct TimitSlot {
    CString TIMITHEADER::*pText;
    LONG TIMITHEADER::*pNumber;
};
const TimitSlot kTimitSlots[kTimitFields + 1] = {
    {&TIMITHEADER::strDatabaseId, nullptr},   {&TIMITHEADER::strDatabaseVersion, nullptr},
    {&TIMITHEADER::strUtteranceId, nullptr},  {nullptr, &TIMITHEADER::lChannelCount},
    {nullptr, &TIMITHEADER::lSampleCount},    {nullptr, &TIMITHEADER::lSampleRate},
    {nullptr, &TIMITHEADER::lSampleMin},      {nullptr, &TIMITHEADER::lSampleMax},
    {nullptr, &TIMITHEADER::lBytesPerSample}, {&TIMITHEADER::strByteFormat, nullptr},
    {nullptr, &TIMITHEADER::lSigBits},        {&TIMITHEADER::strMicrophone, nullptr}};

// A header field: name and type tag, taken by position and not compared.
void SkipFieldLabel(CDatFile& dat)
{
    CString strIgnored;
    dat.ReadString(strIgnored, FALSE);
    dat.ReadString(strIgnored, FALSE);
}

void ReadStringField(CDatFile& dat, CString& strValue)
{
    SkipFieldLabel(dat);
    dat.ReadString(strValue, FALSE);
}

void ReadLongField(CDatFile& dat, LONG& lValue)
{
    SkipFieldLabel(dat);
    dat.ReadLong(&lValue);
}

// Emptied, not freed: a reader reads one header after another into the same fields.
void ResetTimitFields(TIMITHEADER& header)
{
    header.strHeaderId = "";
    header.lHeaderSize = 0;
    header.strDatabaseId = "";
    header.strDatabaseVersion = "";
    header.strUtteranceId = "";
    header.lChannelCount = 0;
    header.lSampleCount = 0;
    header.lSampleRate = 0;
    header.lSampleMin = 0;
    header.lSampleMax = 0;
    header.lBytesPerSample = 0;
    header.strByteFormat = "";
    header.lSigBits = 0;
    header.strMicrophone = "";
}

bool IsBlank(char ch)
{
    // The newline is left out on purpose: it ends a line, and a token must not run over it.
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

// nAt moved on, eight bytes at a time, to the first byte below '!' (where
// every blank lies) or to the last eight bytes before nEnd: a token is then
// read on a byte at a time. In each word the lowest byte marked is the
// first below '!' (the first in the text where the lowest byte comes first);
// marks above it may be false.
UINT SkipToControlOrSpace(const char* pText, UINT nAt, UINT nEnd)
{
    const uint64_t kOnes = 0x0101010101010101ULL;
    const uint64_t kHighBits = 0x8080808080808080ULL;
    while (nEnd - nAt >= 8) {
        uint64_t nWord;
        std::memcpy(&nWord, pText + nAt, sizeof nWord);
        const uint64_t nMarks = (nWord - kOnes * '!') & ~nWord & kHighBits;
        if (nMarks != 0) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            nAt += static_cast<UINT>(__builtin_ctzll(nMarks) / 8);
#endif
            break;
        }
        nAt += 8;
    }
    return nAt;
}

// Whether a field's name is psz, nLength characters, as a string of it
// compares (up to its first NUL): the lengths tell most names apart at once.
bool NameIs(const CString& strName, LPCTSTR psz, size_t nLength)
{
    return static_cast<size_t>(strName.GetLength()) >= nLength && static_cast<LPCTSTR>(strName)[nLength] == '\0' &&
           std::memcmp(static_cast<LPCTSTR>(strName), psz, nLength) == 0;
}

template <size_t N>
bool NameIs(const CString& strName, const char (&szName)[N])
{
    return NameIs(strName, szName, N - 1);
}

// A token of a line, where it lies in the header's text: tokens are compared
// and copied into their fields from there, so that reading the lines makes
// no string of its own.
struct Token {
    const char* pch;
    UINT nLength;

    // As a string of it compares: up to its first NUL.
    bool Is(const char* psz) const
    {
        const size_t nText = strnlen(pch, nLength);
        return std::strlen(psz) == nText && std::memcmp(pch, psz, nText) == 0;
    }
};

// The token at nAt of the line [nAt, nEnd), and nAt past it and the blanks before the next.
Token NextToken(const char* pText, UINT& nAtRef, UINT nEnd)
{
    UINT nAt = nAtRef;
    while (nAt < nEnd && IsBlank(pText[nAt]))
        ++nAt;
    const UINT nStart = nAt;
    nAt = SkipToControlOrSpace(pText, nAt, nEnd);
    while (nAt < nEnd && !IsBlank(pText[nAt]))
        ++nAt;
    const Token token = {pText + nStart, nAt - nStart};
    while (nAt < nEnd && IsBlank(pText[nAt]))
        ++nAt;
    nAtRef = nAt;
    return token;
}

// The string holds the text, in the room it has when that is enough. The
// files of a corpus repeat their names and tags: a string that holds its
// text already is left as it is.
void SetText(CString& str, const char* pch, UINT nLength)
{
    if (static_cast<UINT>(str.GetLength()) == nLength && std::memcmp(static_cast<LPCTSTR>(str), pch, nLength) == 0)
        return;
    std::memcpy(str.GetBufferSetLength(static_cast<int>(nLength)), pch, nLength);
}

void SetText(CString& str, const Token& token)
{
    SetText(str, token.pch, token.nLength);
}

// Whether the text is free of what CDatFile has rules of its own for (a
// NUL, a carriage return, a quote, a "//" comment) and of blanks that it
// does not part tokens at (a vertical tab, a form feed): in such a text it
// parts a line's tokens where the lines are parted into fields, at spaces
// and tabs.
bool IsPlain(const char* pText, UINT nBytes)
{
    for (const char ch : {'\0', '\r', '"', '\v', '\f'}) {
        if (std::memchr(pText, ch, nBytes) != NULL)
            return false;
    }
    for (const char* pSlash = pText; nBytes > 0;) {
        pSlash = static_cast<const char*>(std::memchr(pSlash, '/', nBytes - static_cast<UINT>(pSlash - pText)));
        if (pSlash == NULL)
            return true;
        if (++pSlash < pText + nBytes && *pSlash == '/')
            return false;
    }
    return true;
}

// The one token of [nAt, nEnd), blanks around it; false where it holds none or more.
bool TakeOnlyToken(const char* pText, UINT nAt, UINT nEnd, Token& token)
{
    token = NextToken(pText, nAt, nEnd);
    return token.nLength > 0 && nAt == nEnd;
}

// Reads a line's type tag into the field: "-i", "-r", "-sN".
void TakeTag(const Token& tag, SPHEREFIELD& field)
{
    field.nType = SPHERE_UNKNOWN;
    field.nLength = 0;
    const char* const pch = tag.pch;
    if (tag.nLength < 2 || pch[0] != '-')
        return;
    if (tag.nLength == 2 && (pch[1] == 'i' || pch[1] == 'r')) {
        field.nType = static_cast<SPHERETYPE>(pch[1]);
        return;
    }
    if (pch[1] != 's' || tag.nLength < 3)
        return;
    long nLength = 0;
    for (UINT i = 2; i < tag.nLength; ++i) {
        if (pch[i] < '0' || pch[i] > '9' || nLength > static_cast<long>(kMaxHeaderText))
            return;
        nLength = nLength * 10 + (pch[i] - '0');
    }
    field.nType = SPHERE_STRING;
    field.nLength = static_cast<int>(nLength);
}

// Whether strText starts with a number as the TIMIT reader reads one.
bool StartsWithNumber(const CString& strText)
{
    // Only the start counts, so "12abc" passes here though IsInteger refuses it. A sign without a
    // digit after it does not pass.
    int i = 0;
    while (i < strText.GetLength() && (IsBlank(strText[i]) || strText[i] == '\n'))
        ++i;
    if (i < strText.GetLength() && (strText[i] == '-' || strText[i] == '+'))
        ++i;
    return i < strText.GetLength() && strText[i] >= '0' && strText[i] <= '9';
}

// A whole number, blanks around it allowed: "   1024", "-1024".
bool IsInteger(const CString& strText, long long* pnValue = NULL)
{
    const char* psz = strText;
    while (IsBlank(*psz))
        ++psz;
    const char* pszDigits = psz + (*psz == '-' || *psz == '+' ? 1 : 0);
    const char* pszEnd = pszDigits;
    // Stopping at 18 digits keeps the value within 64 bits for strtoll; a 19th digit is then found
    // where only blanks may be, and the text is refused.
    while (*pszEnd >= '0' && *pszEnd <= '9' && pszEnd - pszDigits < 18)
        ++pszEnd;
    if (pszEnd == pszDigits)
        return false;
    const char* pszRest = pszEnd;
    while (IsBlank(*pszRest))
        ++pszRest;
    if (*pszRest != '\0')
        return false;
    if (pnValue != NULL)
        *pnValue = std::strtoll(psz, NULL, 10);
    return true;
}

bool IsReal(const CString& strText)
{
    const char* psz = strText;
    char* pszEnd = NULL;
    std::strtod(psz, &pszEnd);
    // The whole text must be consumed and something must have been read, so both "1.5x" and an
    // empty text fail.
    return pszEnd != psz && *pszEnd == '\0';
}

bool HoldsItsType(const SPHEREFIELD& field)
{
    switch (field.nType) {
    case SPHERE_INTEGER: return IsInteger(field.strText, NULL);
    case SPHERE_REAL: return IsReal(field.strText);
    case SPHERE_STRING:
        // libsndfile states the byte order of 24 and 32-bit samples one or two
        // characters longer than it writes it ("-s3 01", "-s4 10").
        if (NameIs(field.strName, "sample_byte_format"))
            return field.strText.GetLength() <= field.nLength && !field.strText.IsEmpty();
        return field.strText.GetLength() == field.nLength;
    default:
        // A line of no known type is no field (a comment): nothing to read.
        return true;
    }
}

// A handle of the path's own, for a reading by path.
class CPathHandle {
public:
    // The cast is there because mmioOpen takes a writable string. A path that cannot be opened
    // leaves a NULL handle, which users of the class must test.
    explicit CPathHandle(const CString& strPath)
        : m_hmmio(mmioOpen(const_cast<LPSTR>(static_cast<LPCTSTR>(strPath)), NULL, MMIO_ALLOCBUF | MMIO_READ))
    {
    }
    ~CPathHandle()
    {
        if (m_hmmio != NULL)
            mmioClose(m_hmmio, 0);
    }
    // A copy would close the same handle a second time.
    CPathHandle(const CPathHandle&) = delete;
    CPathHandle& operator=(const CPathHandle&) = delete;
    HMMIO Get() const { return m_hmmio; }

private:
    HMMIO m_hmmio;
};

}  // namespace

CSphereHeader::CSphereHeader()
    : m_nSizeOffset(0),
      m_nTextBytes(0),
      m_pFields(NULL),
      m_nFields(0),
      m_nCapacity(0),
      m_reading(),
      m_bReadingMade(FALSE)
{
    ResetTimitFields(m_timit);
}

CSphereHeader::~CSphereHeader()
{
    delete[] m_pFields;
}

void CSphereHeader::Clear()
{
    m_bReadingMade = FALSE;
    ResetTimitFields(m_timit);
    ClearLines();
}

// Leaves m_timit alone, so that ReadLines can start over on a longer text without losing what
// ReadByPosition found.
void CSphereHeader::ClearLines()
{
    m_strId.Empty();
    m_strSizeText.Empty();
    m_nSizeOffset = 0;
    m_nTextBytes = 0;
    // The array and its capacity stay for the next header; only the count says which entries are
    // valid.
    m_nFields = 0;
}

BOOL CSphereHeader::ReadByPosition(const CString& strPath, TIMITHEADER* pHeader)
{
    const CPathHandle file(strPath);
    if (file.Get() == NULL) {
        ResetTimitFields(*pHeader);
        return FALSE;
    }
    return ReadByPosition(file.Get(), pHeader);
}

BOOL CSphereHeader::ReadByPosition(HMMIO hmmio, TIMITHEADER* pHeader)
{
    TIMITHEADER& header = *pHeader;
    ResetTimitFields(header);
    CDatFile dat(FALSE);
    try {
        if (mmioSeek(hmmio, 0, SEEK_SET) != 0 || !dat.Open(hmmio, DATFILE_TEXT))
            return FALSE;
        dat.ReadString(header.strHeaderId, FALSE);
        dat.ReadLong(&header.lHeaderSize);
        const bool bMicrophone = header.strHeaderId == "NIST_1A_mic";
        for (int i = 0; i < kTimitFields + (bMicrophone ? 1 : 0); ++i) {
            if (kTimitSlots[i].pText != nullptr)
                ReadStringField(dat, header.*kTimitSlots[i].pText);
            else
                ReadLongField(dat, header.*kTimitSlots[i].pNumber);
        }
        if (!bMicrophone)
            header.strMicrophone = "(unknown)";
        dat.Close();
    } catch (CException* e) {
        e->Delete();
        dat.Close();
        ResetTimitFields(header);
        return FALSE;
    }
    return TRUE;
}

BOOL CSphereHeader::Read(const CString& strPath)
{
    const CPathHandle file(strPath);
    if (file.Get() == NULL) {
        Clear();
        return FALSE;
    }
    return Read(file.Get());
}

// The header's first piece is read once and serves both ways: the fields
// by position are taken from its lines where those give CDatFile's tokens
// (TakeFieldsByPosition), and read through CDatFile otherwise. The first
// read failing fails both ways.
BOOL CSphereHeader::Read(HMMIO hmmio)
{
    Clear();
    char achFirst[kFirstPieceBytes];
    if (mmioSeek(hmmio, 0, SEEK_SET) != 0)
        return FALSE;
    const LONG lFirst = mmioRead(hmmio, achFirst, static_cast<LONG>(kFirstPieceBytes));
    if (lFirst < 0)
        return FALSE;
    const UINT nFirst = static_cast<UINT>(lFirst);
    if (!ReadLines(hmmio, achFirst, nFirst)) {
        Clear();
        return FALSE;
    }
    // The text's lines up to the end mark's, where the piece holds them whole.
    const bool bTextHeld =
        m_nTextBytes > 0 && m_nTextBytes <= nFirst && (achFirst[m_nTextBytes - 1] == '\n' || nFirst < kFirstPieceBytes);
    if (!(bTextHeld && TakeFieldsByPosition(achFirst)) && !ReadByPosition(hmmio, &m_timit)) {
        Clear();
        return FALSE;
    }
    return TRUE;
}

// The fields by position as ReadByPosition reads them, taken from the lines
// just read where those give the same tokens: a plain text whose first line
// holds one token, the second one, and each line after them one field of
// three tokens, as many as the positions read. FALSE, having taken nothing,
// for any other header.
BOOL CSphereHeader::TakeFieldsByPosition(const char* pText)
{
    const int nPositions = kTimitFields + (m_strId == "NIST_1A_mic" ? 1 : 0);
    if (m_nFields < nPositions || m_nSizeOffset == 0 || !IsPlain(pText, m_nTextBytes))
        return FALSE;
    Token id = {}, size = {};
    UINT nLineEnd = m_nSizeOffset + static_cast<UINT>(m_strSizeText.GetLength());
    if (!TakeOnlyToken(pText, 0, m_nSizeOffset - 1, id) || !TakeOnlyToken(pText, m_nSizeOffset, nLineEnd, size))
        return FALSE;
    // One more for the microphone of "NIST_1A_mic".
    Token values[kTimitFields + 1] = {};
    for (int i = 0; i < nPositions; ++i) {
        const SPHEREFIELD& field = m_pFields[i];
        if (field.nLineOffset != nLineEnd + 1)
            return FALSE;
        const void* pNewline = std::memchr(pText + field.nValueOffset, '\n', m_nTextBytes - field.nValueOffset);
        nLineEnd = pNewline != NULL ? static_cast<UINT>(static_cast<const char*>(pNewline) - pText) : m_nTextBytes;
        if (!TakeOnlyToken(pText, field.nValueOffset, nLineEnd, values[i]))
            return FALSE;
    }
    TIMITHEADER& header = m_timit;
    SetText(header.strHeaderId, id);
    header.lHeaderSize = CDatFile::TextToLong(size.pch, size.nLength);
    for (int i = 0; i < nPositions; ++i) {
        const TimitSlot& slot = kTimitSlots[i];
        if (slot.pText != nullptr)
            SetText(header.*slot.pText, values[i]);
        else
            header.*slot.pNumber = CDatFile::TextToLong(values[i].pch, values[i].nLength);
    }
    if (nPositions == kTimitFields)
        header.strMicrophone = "(unknown)";
    return TRUE;
}

// The lines are taken from the header's first piece where it holds the
// end mark's whole line, as a header's text does; otherwise from as much of
// the file as a header may hold.
BOOL CSphereHeader::ReadLines(HMMIO hmmio, const char* pFirst, UINT nFirst)
{
    TakeLines(pFirst, nFirst);
    if (nFirst < kFirstPieceBytes || (m_nTextBytes > 0 && pFirst[m_nTextBytes - 1] == '\n'))
        return TRUE;
    const std::unique_ptr<char[]> pWhole(new char[kMaxHeaderText]);
    std::memcpy(pWhole.get(), pFirst, nFirst);
    if (mmioSeek(hmmio, static_cast<LONG>(nFirst), SEEK_SET) != static_cast<LONG>(nFirst))
        return FALSE;
    const LONG lRead = mmioRead(hmmio, pWhole.get() + nFirst, static_cast<LONG>(kMaxHeaderText - nFirst));
    if (lRead < 0)
        return FALSE;
    ClearLines();
    TakeLines(pWhole.get(), nFirst + static_cast<UINT>(lRead));
    return TRUE;
}

// Line one names the header, line two gives its size, then one field a line
// up to the end mark.
void CSphereHeader::TakeLines(const char* pText, UINT nBytes)
{
    UINT nLine = 0;
    for (int nLineIndex = 0; nLine < nBytes; ++nLineIndex) {
        const void* pNewline = std::memchr(pText + nLine, '\n', nBytes - nLine);
        const UINT nEnd = pNewline != NULL ? static_cast<UINT>(static_cast<const char*>(pNewline) - pText) : nBytes;
        UINT nAt = nLine;
        const Token first = NextToken(pText, nAt, nEnd);
        if (nLineIndex == 0) {
            SetText(m_strId, first);
        } else if (nLineIndex == 1) {
            m_nSizeOffset = nLine;
            SetText(m_strSizeText, pText + nLine, nEnd - nLine);
        } else if (first.Is(kEndMark)) {
            m_nTextBytes = pNewline != NULL ? nEnd + 1 : nEnd;
            return;
        } else if (first.nLength > 0) {
            const Token tag = NextToken(pText, nAt, nEnd);
            // A line of one token is no field.
            if (tag.nLength > 0) {
                SPHEREFIELD& field = NewField();
                SetText(field.strName, first);
                field.nLineOffset = nLine;
                SetText(field.strTag, tag);
                TakeTag(tag, field);
                field.nValueOffset = nAt;
                if (field.nType == SPHERE_STRING) {
                    const UINT nLength = static_cast<UINT>(field.nLength) < nEnd - nAt ? field.nLength : nEnd - nAt;
                    SetText(field.strText, pText + nAt, nLength);
                } else {
                    SetText(field.strText, NextToken(pText, nAt, nEnd));
                }
            }
        }
        nLine = nEnd + 1;
    }
}

// The next field's place; what it held from a header read before is overwritten.
SPHEREFIELD& CSphereHeader::NewField()
{
    if (m_nFields == m_nCapacity) {
        const int nCapacity = m_nCapacity == 0 ? 16 : 2 * m_nCapacity;
        SPHEREFIELD* pFields = new SPHEREFIELD[nCapacity];
        for (int i = 0; i < m_nFields; ++i)
            pFields[i] = m_pFields[i];
        delete[] m_pFields;
        m_pFields = pFields;
        m_nCapacity = nCapacity;
    }
    return m_pFields[m_nFields++];
}

// No name (NULL) is the empty one, as a string compares it.
const SPHEREFIELD* CSphereHeader::Find(LPCTSTR pszName) const
{
    const LPCTSTR psz = pszName != NULL ? pszName : "";
    const size_t nLength = std::strlen(psz);
    for (int i = 0; i < m_nFields; ++i)
        if (NameIs(m_pFields[i].strName, psz, nLength))
            return &m_pFields[i];
    return NULL;
}

BOOL CSphereHeader::GetLong(LPCTSTR pszName, LONG* plValue) const
{
    const SPHEREFIELD* pField = Find(pszName);
    // The type tag is not consulted, so a number stored as a string is read too. On FALSE *plValue
    // is left as it was.
    if (pField == NULL || !StartsWithNumber(pField->strText))
        return FALSE;
    *plValue = CDatFile::TextToLong(pField->strText);
    return TRUE;
}

CString CSphereHeader::GetText(LPCTSTR pszName) const
{
    const SPHEREFIELD* pField = Find(pszName);
    // A missing field and one with an empty value look the same here; Find tells them apart.
    return pField != NULL ? pField->strText : CString();
}

// The size as the TIMIT reader reads it, by position; its line's text tells a
// size that is no number from one of 0.
SPHEREFAULT CSphereHeader::GetFault() const
{
    const LONG lSize = m_timit.lHeaderSize;
    if (lSize == 0 && !IsInteger(m_strSizeText, NULL))
        return SPHERE_SIZE_NOT_NUMBER;
    // Zero and negative sizes land here as well as sizes like 1000 that are not whole kibibytes.
    if (lSize <= 0 || lSize % 1024 != 0)
        return SPHERE_SIZE_NOT_1024;
    // An end mark line ending at byte 1100 contradicts a size of 1024. Without an end mark the
    // text's length is unknown and the test is skipped.
    if (m_nTextBytes > 0 && static_cast<UINT>(lSize) < m_nTextBytes)
        return SPHERE_SIZE_BELOW_TEXT;
    return FindBadValue() != NULL ? SPHERE_VALUE_NOT_OF_TYPE : SPHERE_SOUND;
}

const SPHEREFIELD* CSphereHeader::FindBadValue() const
{
    for (int i = 0; i < m_nFields; ++i) {
        if (!HoldsItsType(m_pFields[i]))
            return &m_pFields[i];
    }
    return NULL;
}

// Each field against the first before it of its name, if any.
const SPHEREFIELD* CSphereHeader::FindContradiction() const
{
    for (int i = 1; i < m_nFields; ++i) {
        const CString& strName = m_pFields[i].strName;
        const size_t nName = std::strlen(strName);
        for (int j = 0; j < i; ++j) {
            if (NameIs(m_pFields[j].strName, strName, nName)) {
                if (m_pFields[j].strText != m_pFields[i].strText)
                    return &m_pFields[i];
                break;
            }
        }
    }
    return NULL;
}

BOOL CSphereHeader::InAnotherOrder() const
{
    for (int i = 0; i < kTimitFields && i < m_nFields; ++i)
        if (!NameIs(m_pFields[i].strName, kTimitNames[i].data(), kTimitNames[i].size()))
            return TRUE;
    return FALSE;
}

BOOL CSphereHeader::InTimitLayout() const
{
    if (m_nFields < kTimitFields || m_timit.strHeaderId != m_strId ||
        m_timit.lHeaderSize != CDatFile::TextToLong(m_strSizeText))
        return FALSE;
    for (int i = 0; i < kTimitFields; ++i)
        if (!NameIs(m_pFields[i].strName, kTimitNames[i].data(), kTimitNames[i].size()))
            return FALSE;
    for (int i = 0; i < kTimitFields; ++i) {
        const CString& strText = m_pFields[i].strText;
        const TimitSlot& slot = kTimitSlots[i];
        if (slot.pText != nullptr ? m_timit.*slot.pText != strText
                                  : m_timit.*slot.pNumber != CDatFile::TextToLong(strText))
            return FALSE;
    }
    return TRUE;
}

namespace {

// A header whose fields are not where TIMIT puts them, read by position,
// would take its rate and sizes from other fields: every field is taken by
// its name instead, 0 or "" where the header has none.
void TakeFieldsByName(const CSphereHeader& header, TIMITHEADER& fields)
{
    const struct {
        const char* pszName;
        LONG* plValue;
    } numbers[] = {{"channel_count", &fields.lChannelCount}, {"sample_count", &fields.lSampleCount},
                   {"sample_rate", &fields.lSampleRate},     {"sample_min", &fields.lSampleMin},
                   {"sample_max", &fields.lSampleMax},       {"sample_n_bytes", &fields.lBytesPerSample},
                   {"sample_sig_bits", &fields.lSigBits}};
    for (const auto& number : numbers) {
        *number.plValue = 0;
        header.GetLong(number.pszName, number.plValue);
    }
    // A header without them holds one channel of 16-bit samples.
    if (header.Find("channel_count") == NULL)
        fields.lChannelCount = 1;
    if (header.Find("sample_n_bytes") == NULL)
        fields.lBytesPerSample = 2;
    fields.strDatabaseId = header.GetText("database_id");
    fields.strDatabaseVersion = header.GetText("database_version");
    fields.strUtteranceId = header.GetText("utterance_id");
    fields.strByteFormat = header.GetText("sample_byte_format");
    const CString strMicrophone = header.GetText("microphone");
    fields.strMicrophone = strMicrophone.IsEmpty() ? CString("(unknown)") : strMicrophone;
}

// The coding a sample_coding names; shorten is told apart, and may carry
// only pcm to be read.
SPHERECODING CodingOf(const CString& strCoding)
{
    if (strCoding.IsEmpty() || strCoding == "pcm" || CShortenDecoder::IsShortenCoding(strCoding))
        return SPHERE_PCM;
    if (strCoding == "ulaw" || strCoding == "mu-law")
        return SPHERE_ULAW;
    if (strCoding == "alaw")
        return SPHERE_ALAW;
    return SPHERE_OTHER_CODING;
}

}  // namespace

const SPHEREREADING& CSphereHeader::GetReading() const
{
    if (m_bReadingMade)
        return m_reading;
    SPHEREREADING& reading = m_reading;
    reading.fields = m_timit;
    reading.bByName = InAnotherOrder();
    if (reading.bByName)
        TakeFieldsByName(*this, reading.fields);
    const SPHEREFIELD* pCoding = Find("sample_coding");
    if (pCoding != NULL)
        reading.strCoding = pCoding->strText;
    else
        reading.strCoding = "";
    reading.bShorten = CShortenDecoder::IsShortenCoding(reading.strCoding);
    reading.nCoding = CodingOf(reading.strCoding);
    // The most significant byte first, for each width.
    const CString& strOrder = reading.fields.strByteFormat;
    reading.bBigEndian =
        reading.fields.lBytesPerSample > 1 && (strOrder == "10" || strOrder == "210" || strOrder == "3210");
    m_bReadingMade = TRUE;
    return reading;
}
