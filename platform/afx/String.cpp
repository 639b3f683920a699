/*
 * Keeps text as a pointer, a length and a capacity, where capacity 0 means the shared empty text
 * and any other value means an owned buffer of capacity + 1 bytes. Assign, Append, Reserve and
 * Format obtain new storage before freeing the old, so a string keeps its value when memory runs
 * out. The character at m_nLength is the terminator, except while a caller writes through
 * GetBuffer, which ReleaseBuffer must follow. The length may count embedded NULs, but comparisons
 * and text searches stop at the first one.
 */
#include "afx/String.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "afx/Memory.h"
#include "afx/MemoryException.h"

namespace {

// Every empty string without storage of its own points here; it is never
// written, because a string with capacity 0 owns no buffer.
char g_chNil = '\0';

const char kWhitespace[] = " \t\r\n\v\f";

bool IsWhitespace(char ch)
{
    // strchr also finds the terminator of the set, so NUL has to be excluded first.
    return ch != '\0' && std::strchr(kWhitespace, ch) != NULL;
}

int LengthOf(LPCSTR lpsz)
{
    if (lpsz == NULL)
        return 0;
    size_t nLength = std::strlen(lpsz);
    // The limit of INT_MAX - 1 lets the length plus its terminator still fit an int.
    if (nLength > static_cast<size_t>(INT_MAX - 1))
        AfxThrowMemoryException();
    return static_cast<int>(nLength);
}

}  // namespace

CString::CString() : m_pchData(&g_chNil), m_nLength(0), m_nCapacity(0) {}

CString::CString(const CString& stringSrc) : CString()
{
    // The delegated constructor has already set the members, which Assign reads to decide whether
    // there is a buffer to reuse or free.
    Assign(stringSrc.m_pchData, stringSrc.m_nLength);
}

CString::CString(LPCSTR lpsz) : CString()
{
    Assign(lpsz, LengthOf(lpsz));
}

CString::CString(LPCSTR lpch, int nLength) : CString()
{
    // Negative lengths are stopped here, because Assign converts the length to size_t without
    // checking its sign.
    if (lpch != NULL && nLength > 0)
        Assign(lpch, nLength);
}

CString::CString(char ch, int nRepeat) : CString()
{
    if (nRepeat > 0) {
        Reserve(nRepeat);
        std::memset(m_pchData, ch, static_cast<size_t>(nRepeat));
        m_nLength = nRepeat;
        m_pchData[m_nLength] = '\0';
    }
}

CString::~CString()
{
    if (m_nCapacity > 0)
        AfxFreeMemory(m_pchData);
}

void CString::Reserve(int nCapacity)
{
    if (nCapacity <= m_nCapacity)
        return;
    if (nCapacity == INT_MAX)
        AfxThrowMemoryException();
    LPSTR pchNew = static_cast<LPSTR>(AfxAllocMemory(static_cast<size_t>(nCapacity) + 1));
    // The extra byte carries the terminator over, also from the shared empty text. Characters
    // beyond m_nLength are not kept.
    std::memcpy(pchNew, m_pchData, static_cast<size_t>(m_nLength) + 1);
    if (m_nCapacity > 0)
        AfxFreeMemory(m_pchData);
    m_pchData = pchNew;
    m_nCapacity = nCapacity;
}

// The source may lie inside this string's own buffer.
void CString::Assign(LPCSTR lpch, int nLength)
{
    // Keeps an owned buffer for later use, unlike Empty, and leaves the shared empty text
    // unwritten. lpch is not read, so it may be NULL here.
    if (nLength == 0) {
        if (m_nCapacity > 0)
            m_pchData[0] = '\0';
        m_nLength = 0;
        return;
    }
    if (nLength > m_nCapacity) {
        LPSTR pchNew = static_cast<LPSTR>(AfxAllocMemory(static_cast<size_t>(nLength) + 1));
        // Copied before the old buffer is freed, since lpch may point into it.
        std::memcpy(pchNew, lpch, static_cast<size_t>(nLength));
        pchNew[nLength] = '\0';
        if (m_nCapacity > 0)
            AfxFreeMemory(m_pchData);
        m_pchData = pchNew;
        m_nCapacity = nLength;
    } else {
        // memmove, because the ranges may overlap: TrimLeft on "  ab" passes this buffer from
        // index 2 with length 2.
        std::memmove(m_pchData, lpch, static_cast<size_t>(nLength));
        m_pchData[nLength] = '\0';
    }
    m_nLength = nLength;
}

// The source may lie inside this string's own buffer.
void CString::Append(LPCSTR lpch, int nLength)
{
    if (nLength <= 0)
        return;
    // Written as a subtraction so that the test itself cannot overflow.
    if (nLength > INT_MAX - 1 - m_nLength)
        AfxThrowMemoryException();
    const int nNewLength = m_nLength + nLength;
    if (nNewLength > m_nCapacity) {
        // Grow by half again, so that a string built piece by piece is copied
        // a bounded number of times.
        int nCapacity = m_nCapacity < (INT_MAX - 1) / 3 * 2 ? m_nCapacity + m_nCapacity / 2 : INT_MAX - 1;
        // From capacity 10 and length 10, appending 3 characters gives capacity 15, while
        // appending 20 gives 30, as half again would be too small.
        nCapacity = std::max(nCapacity, nNewLength);
        LPSTR pchNew = static_cast<LPSTR>(AfxAllocMemory(static_cast<size_t>(nCapacity) + 1));
        std::memcpy(pchNew, m_pchData, static_cast<size_t>(m_nLength));
        std::memcpy(pchNew + m_nLength, lpch, static_cast<size_t>(nLength));
        if (m_nCapacity > 0)
            AfxFreeMemory(m_pchData);
        m_pchData = pchNew;
        m_nCapacity = nCapacity;
    } else {
        // When a string is appended to itself, this overwrites the source's terminator. That does
        // no harm: the length was taken beforehand and the new terminator is written last.
        std::memmove(m_pchData + m_nLength, lpch, static_cast<size_t>(nLength));
    }
    m_nLength = nNewLength;
    m_pchData[m_nLength] = '\0';
}

const CString& CString::operator=(const CString& stringSrc)
{
    // Self-assignment needs no test: the length fits the capacity, so Assign moves the text onto
    // itself.
    Assign(stringSrc.m_pchData, stringSrc.m_nLength);
    return *this;
}

const CString& CString::operator=(LPCSTR lpsz)
{
    Assign(lpsz, LengthOf(lpsz));
    return *this;
}

const CString& CString::operator=(char ch)
{
    Assign(&ch, 1);
    return *this;
}

const CString& CString::operator+=(const CString& string)
{
    Append(string.m_pchData, string.m_nLength);
    return *this;
}

const CString& CString::operator+=(LPCSTR lpsz)
{
    Append(lpsz, LengthOf(lpsz));
    return *this;
}

const CString& CString::operator+=(char ch)
{
    Append(&ch, 1);
    return *this;
}

CString operator+(const CString& string1, const CString& string2)
{
    CString result(string1);
    result += string2;
    return result;
}

CString operator+(const CString& string, LPCSTR lpsz)
{
    CString result(string);
    result += lpsz;
    return result;
}

CString operator+(LPCSTR lpsz, const CString& string)
{
    CString result(lpsz);
    result += string;
    return result;
}

CString operator+(const CString& string, char ch)
{
    CString result(string);
    result += ch;
    return result;
}

CString operator+(char ch, const CString& string)
{
    CString result(ch);
    result += string;
    return result;
}

void CString::Empty()
{
    if (m_nCapacity > 0)
        AfxFreeMemory(m_pchData);
    // Going back to the shared text with capacity 0 keeps the destructor from freeing the old
    // buffer again.
    m_pchData = &g_chNil;
    m_nLength = 0;
    m_nCapacity = 0;
}

// An index outside the string reads as the terminator and writes nothing.
char CString::GetAt(int nIndex) const
{
    return nIndex >= 0 && nIndex < m_nLength ? m_pchData[nIndex] : '\0';
}

void CString::SetAt(int nIndex, char ch)
{
    // A string on the shared empty text has length 0, so no index passes and that text stays
    // unwritten. Storing NUL does not shorten the string.
    if (nIndex >= 0 && nIndex < m_nLength)
        m_pchData[nIndex] = ch;
}

int CString::Compare(LPCSTR lpsz) const
{
    return std::strcmp(m_pchData, lpsz != NULL ? lpsz : "");
}

int CString::CompareNoCase(LPCSTR lpsz) const
{
    return strcasecmp(m_pchData, lpsz != NULL ? lpsz : "");
}

CString CString::Mid(int nFirst, int nCount) const
{
    // The start is clamped first because it bounds the count. With length 5, Mid(3, 10) gives the
    // last 2 characters. Mid(-2, 3) starts at 0 and still gives 3.
    nFirst = std::clamp(nFirst, 0, m_nLength);
    nCount = std::clamp(nCount, 0, m_nLength - nFirst);
    return CString(m_pchData + nFirst, nCount);
}

CString CString::Mid(int nFirst) const
{
    return Mid(nFirst, m_nLength);
}

CString CString::Left(int nCount) const
{
    return Mid(0, nCount);
}

CString CString::Right(int nCount) const
{
    // Clamped before the subtraction, so the start cannot be negative: Right(9) of 5 characters
    // gives all 5.
    nCount = std::clamp(nCount, 0, m_nLength);
    return Mid(m_nLength - nCount, nCount);
}

void CString::MakeUpper()
{
    // toupper is defined only for EOF and values of unsigned char, so a negative char must be
    // converted first. The mapping follows the C locale in force.
    for (int i = 0; i < m_nLength; ++i)
        m_pchData[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(m_pchData[i])));
}

void CString::MakeLower()
{
    for (int i = 0; i < m_nLength; ++i)
        m_pchData[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(m_pchData[i])));
}

void CString::TrimRight()
{
    int nLength = m_nLength;
    while (nLength > 0 && IsWhitespace(m_pchData[nLength - 1]))
        --nLength;
    // Writing only after a real change keeps the shared empty text untouched. The capacity stays
    // as it was.
    if (nLength != m_nLength) {
        m_nLength = nLength;
        m_pchData[m_nLength] = '\0';
    }
}

void CString::TrimLeft()
{
    int nFirst = 0;
    while (nFirst < m_nLength && IsWhitespace(m_pchData[nFirst]))
        ++nFirst;
    if (nFirst > 0)
        Assign(m_pchData + nFirst, m_nLength - nFirst);
}

int CString::Find(char ch) const
{
    // The search covers m_nLength characters, so it passes embedded NULs and does not match the
    // terminator.
    const void* p = std::memchr(m_pchData, ch, static_cast<size_t>(m_nLength));
    return p != NULL ? static_cast<int>(static_cast<LPCSTR>(p) - m_pchData) : -1;
}

int CString::Find(LPCSTR lpszSub) const
{
    return Find(lpszSub, 0);
}

int CString::Find(LPCSTR lpszSub, int nStart) const
{
    // A start equal to the length is allowed: it points at the terminator, where only an empty
    // lpszSub matches.
    if (lpszSub == NULL || nStart > m_nLength)
        return -1;
    nStart = std::max(nStart, 0);
    LPCSTR p = std::strstr(m_pchData + nStart, lpszSub);
    // The index counts from the start of the string, not from nStart: in "abcab", Find("ab", 1)
    // gives 3.
    return p != NULL ? static_cast<int>(p - m_pchData) : -1;
}

int CString::ReverseFind(char ch) const
{
    for (int i = m_nLength - 1; i >= 0; --i) {
        if (m_pchData[i] == ch)
            return i;
    }
    return -1;
}

int CString::FindOneOf(LPCSTR lpszCharSet) const
{
    if (lpszCharSet == NULL)
        return -1;
    LPCSTR p = std::strpbrk(m_pchData, lpszCharSet);
    return p != NULL ? static_cast<int>(p - m_pchData) : -1;
}

void CString::Format(LPCSTR lpszFormat, ...)
{
    // The arguments may point into this string: format into other storage
    // first, then take the result over.
    char szShort[256];
    va_list args;
    va_start(args, lpszFormat);
    va_list argsAgain;
    // vsnprintf uses up args, so a second pass over a long result needs its own copy. Every way
    // out from here must end that copy.
    va_copy(argsAgain, args);
    const int nLength = std::vsnprintf(szShort, sizeof szShort, lpszFormat, args);
    va_end(args);
    if (nLength < 0) {
        va_end(argsAgain);
        Empty();
        return;
    }
    // vsnprintf returns the full length without the terminator, even when it cut the text. A
    // result of 255 fits the short buffer; 256 needs the second pass.
    if (static_cast<size_t>(nLength) < sizeof szShort) {
        va_end(argsAgain);
        Assign(szShort, nLength);
        return;
    }
    if (nLength == INT_MAX) {
        va_end(argsAgain);
        AfxThrowMemoryException();
    }
    LPSTR pchNew;
    try {
        pchNew = static_cast<LPSTR>(AfxAllocMemory(static_cast<size_t>(nLength) + 1));
    } catch (...) {
        va_end(argsAgain);
        throw;
    }
    std::vsnprintf(pchNew, static_cast<size_t>(nLength) + 1, lpszFormat, argsAgain);
    va_end(argsAgain);
    // Freed only after the second pass, which may still read arguments from the old buffer.
    if (m_nCapacity > 0)
        AfxFreeMemory(m_pchData);
    m_pchData = pchNew;
    m_nLength = nLength;
    m_nCapacity = nLength;
}

LPSTR CString::GetBuffer(int nMinBufLength)
{
    // Even GetBuffer(0) hands out storage of the string's own, since the
    // caller may write the terminator.
    Reserve(std::max({nMinBufLength, m_nLength, 1}));
    return m_pchData;
}

void CString::ReleaseBuffer(int nNewLength)
{
    // Capacity 0 means that there is no buffer of its own to end, and the shared empty text must
    // not be written.
    if (m_nCapacity == 0) {
        m_nLength = 0;
        return;
    }
    // The search stops at the capacity, so a buffer filled without a terminator is not read past
    // its end.
    if (nNewLength < 0)
        nNewLength = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(m_nCapacity)));
    // With capacity 128, a length of 200 becomes 128, and the terminator then takes the extra byte
    // that each buffer has.
    m_nLength = std::min(nNewLength, m_nCapacity);
    m_pchData[m_nLength] = '\0';
}

LPSTR CString::GetBufferSetLength(int nNewLength)
{
    nNewLength = std::max(nNewLength, 0);
    GetBuffer(nNewLength);
    // Characters between the old length and the new one are not initialised; the caller fills
    // them. A smaller length cuts the text.
    m_nLength = nNewLength;
    m_pchData[m_nLength] = '\0';
    return m_pchData;
}

bool operator==(const CString& s1, const CString& s2)
{
    // s2 converts to its character pointer, so two strings that differ only after an embedded NUL
    // compare equal.
    return s1.Compare(s2) == 0;
}

bool operator==(const CString& s1, LPCSTR s2)
{
    return s1.Compare(s2) == 0;
}

bool operator==(LPCSTR s1, const CString& s2)
{
    // The operands may change places because only equality is asked for; an ordering would have to
    // reverse its sign.
    return s2.Compare(s1) == 0;
}

bool operator!=(const CString& s1, const CString& s2)
{
    return !(s1 == s2);
}

bool operator!=(const CString& s1, LPCSTR s2)
{
    return !(s1 == s2);
}

bool operator!=(LPCSTR s1, const CString& s2)
{
    return !(s1 == s2);
}

bool operator<(const CString& s1, const CString& s2)
{
    return s1.Compare(s2) < 0;
}
