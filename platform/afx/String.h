/// \file
/// The class library's text: a counted, NUL-terminated string of chars. Its
/// storage comes from AfxAllocMemory, so running out throws CMemoryException*.
/// A string serves one thread at a time; a copy is a string of its own.
#pragma once

#include "win/WinTypes.h"

/// The string. Every operation that needs storage throws CMemoryException* when there is none.
class ZOQ_API CString {
public:
    /// An empty string; allocates nothing.
    CString();
    /// A copy.
    CString(const CString& stringSrc);
    /// A copy of the NUL-terminated text; empty for NULL.
    CString(LPCSTR lpsz);
    /// The first nLength characters at lpch; empty for NULL or a length below 1.
    CString(LPCSTR lpch, int nLength);
    /// ch, nRepeat times; empty for a count below 1.
    CString(char ch, int nRepeat = 1);
    /// Frees the storage.
    ~CString();

    /// Copies the string.
    const CString& operator=(const CString& stringSrc);
    /// Copies the text; NULL empties the string.
    const CString& operator=(LPCSTR lpsz);
    /// The one character.
    const CString& operator=(char ch);
    /// Appends the string.
    const CString& operator+=(const CString& string);
    /// Appends the text; NULL appends nothing.
    const CString& operator+=(LPCSTR lpsz);
    /// Appends the character.
    const CString& operator+=(char ch);

    /// The two joined.
    friend ZOQ_API CString operator+(const CString& string1, const CString& string2);
    /// The two joined.
    friend ZOQ_API CString operator+(const CString& string, LPCSTR lpsz);
    /// The two joined.
    friend ZOQ_API CString operator+(LPCSTR lpsz, const CString& string);
    /// The string and the character.
    friend ZOQ_API CString operator+(const CString& string, char ch);
    /// The character and the string.
    friend ZOQ_API CString operator+(char ch, const CString& string);

    /// The number of characters.
    int GetLength() const { return m_nLength; }
    /// TRUE for no characters.
    BOOL IsEmpty() const { return m_nLength == 0; }
    /// Makes the string empty and frees its storage.
    void Empty();
    /// The character at nIndex; NUL for an index outside the string.
    char GetAt(int nIndex) const;
    /// GetAt(nIndex).
    char operator[](int nIndex) const { return GetAt(nIndex); }
    /// Replaces the character at nIndex; nothing for an index outside the string.
    void SetAt(int nIndex, char ch);
    /// The NUL-terminated characters, valid until the string changes.
    operator LPCTSTR() const { return m_pchData; }

    /// strcmp against the text (NULL as ""): below, at or above 0.
    int Compare(LPCSTR lpsz) const;
    /// Compare without regard to case.
    int CompareNoCase(LPCSTR lpsz) const;

    /// Sub-strings; counts beyond the ends are clamped.
    CString Mid(int nFirst, int nCount) const;
    /// From nFirst to the end, clamped.
    CString Mid(int nFirst) const;
    /// The first nCount characters, clamped.
    CString Left(int nCount) const;
    /// The last nCount characters, clamped.
    CString Right(int nCount) const;

    /// Upper-cases the ASCII letters.
    void MakeUpper();
    /// Lower-cases the ASCII letters.
    void MakeLower();

    /// Removes blanks, tabs, carriage returns, line feeds, vertical tabs and
    /// form feeds from the end.
    void TrimRight();
    /// Removes the same characters from the start.
    void TrimLeft();

    /// Index of the first match, or -1.
    int Find(char ch) const;
    /// Index of the first occurrence of lpszSub, or -1 (also for NULL).
    int Find(LPCSTR lpszSub) const;
    /// Find(lpszSub) from index nStart on; -1 for a start past the end.
    int Find(LPCSTR lpszSub, int nStart) const;
    /// Index of the last match, or -1.
    int ReverseFind(char ch) const;
    /// Index of the first character that is in lpszCharSet, or -1.
    int FindOneOf(LPCSTR lpszCharSet) const;

    /// Replaces the string with the printf-formatted text; empty when the format fails.
    void Format(LPCSTR lpszFormat, ...) __attribute__((format(printf, 2, 3)));

    /// Direct access to the characters: at least nMinBufLength characters and
    /// the terminator; ReleaseBuffer(-1) takes the length from the terminator.
    LPSTR GetBuffer(int nMinBufLength);
    /// Ends direct access: the length is nNewLength (clamped to the room), or up to the terminator for -1.
    void ReleaseBuffer(int nNewLength = -1);
    /// GetBuffer with the length set to nNewLength (at least 0) at once.
    LPSTR GetBufferSetLength(int nNewLength);

private:
    void Assign(LPCSTR lpch, int nLength);
    void Append(LPCSTR lpch, int nLength);
    void Reserve(int nCapacity);

    LPSTR m_pchData;
    int m_nLength;
    int m_nCapacity;
};

/// Equal characters (a NULL text counts as "").
ZOQ_API bool operator==(const CString& s1, const CString& s2);
/// Equal characters (a NULL text counts as "").
ZOQ_API bool operator==(const CString& s1, LPCSTR s2);
/// Equal characters (a NULL text counts as "").
ZOQ_API bool operator==(LPCSTR s1, const CString& s2);
/// Not equal.
ZOQ_API bool operator!=(const CString& s1, const CString& s2);
/// Not equal.
ZOQ_API bool operator!=(const CString& s1, LPCSTR s2);
/// Not equal.
ZOQ_API bool operator!=(LPCSTR s1, const CString& s2);
/// Orders as strcmp does.
ZOQ_API bool operator<(const CString& s1, const CString& s2);
