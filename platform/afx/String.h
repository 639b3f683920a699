// The class library's text: a counted, NUL-terminated string of chars. Its
// storage comes from AfxAllocMemory, so running out throws CMemoryException*.
#pragma once

#include "win/WinTypes.h"

class ZOQ_API CString {
public:
    CString();
    CString(const CString& stringSrc);
    CString(LPCSTR lpsz);
    CString(LPCSTR lpch, int nLength);
    CString(char ch, int nRepeat = 1);
    ~CString();

    const CString& operator=(const CString& stringSrc);
    const CString& operator=(LPCSTR lpsz);
    const CString& operator=(char ch);
    const CString& operator+=(const CString& string);
    const CString& operator+=(LPCSTR lpsz);
    const CString& operator+=(char ch);

    friend ZOQ_API CString operator+(const CString& string1, const CString& string2);
    friend ZOQ_API CString operator+(const CString& string, LPCSTR lpsz);
    friend ZOQ_API CString operator+(LPCSTR lpsz, const CString& string);
    friend ZOQ_API CString operator+(const CString& string, char ch);
    friend ZOQ_API CString operator+(char ch, const CString& string);

    int GetLength() const { return m_nLength; }
    BOOL IsEmpty() const { return m_nLength == 0; }
    void Empty();
    char GetAt(int nIndex) const;
    char operator[](int nIndex) const { return GetAt(nIndex); }
    void SetAt(int nIndex, char ch);
    operator LPCTSTR() const { return m_pchData; }

    int Compare(LPCSTR lpsz) const;
    int CompareNoCase(LPCSTR lpsz) const;

    // Sub-strings; counts beyond the ends are clamped.
    CString Mid(int nFirst, int nCount) const;
    CString Mid(int nFirst) const;
    CString Left(int nCount) const;
    CString Right(int nCount) const;

    void MakeUpper();
    void MakeLower();

    // Removes blanks, tabs, carriage returns, line feeds, vertical tabs and
    // form feeds.
    void TrimRight();
    void TrimLeft();

    // Index of the first match, or -1.
    int Find(char ch) const;
    int Find(LPCSTR lpszSub) const;
    int Find(LPCSTR lpszSub, int nStart) const;
    int ReverseFind(char ch) const;
    int FindOneOf(LPCSTR lpszCharSet) const;

    void Format(LPCSTR lpszFormat, ...) __attribute__((format(printf, 2, 3)));

    // Direct access to the characters: at least nMinBufLength characters and
    // the terminator; ReleaseBuffer(-1) takes the length from the terminator.
    LPSTR GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);
    LPSTR GetBufferSetLength(int nNewLength);

private:
    void Assign(LPCSTR lpch, int nLength);
    void Append(LPCSTR lpch, int nLength);
    void Reserve(int nCapacity);

    LPSTR m_pchData;
    int m_nLength;
    int m_nCapacity;
};

ZOQ_API bool operator==(const CString& s1, const CString& s2);
ZOQ_API bool operator==(const CString& s1, LPCSTR s2);
ZOQ_API bool operator==(LPCSTR s1, const CString& s2);
ZOQ_API bool operator!=(const CString& s1, const CString& s2);
ZOQ_API bool operator!=(const CString& s1, LPCSTR s2);
ZOQ_API bool operator!=(LPCSTR s1, const CString& s2);
ZOQ_API bool operator<(const CString& s1, const CString& s2);
