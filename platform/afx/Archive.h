// Archives: integers, raw blocks and objects framed with their class name and
// schema in the class library's persistent-object layout. A class first seen
// in an archive is written as the tag 0xFFFF, its schema (16 bits), its name's
// length (16 bits) and the name; a class seen before as 0x8000 | its index; a
// null object as 0; an object seen before as its index. Classes and objects
// share one index count, starting at 1. All integers are little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "afx/Object.h"
#include "afx/String.h"

class CFile;

class ZOQ_API CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = NULL);
    ~CArchive();

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    CFile* GetFile() const { return m_pFile; }

    // Bytes read: fewer than nMax at the end of the file.
    UINT Read(void* lpBuf, UINT nMax);
    void Write(const void* lpBuf, UINT nMax);
    void Flush();
    void Close();
    void Abort();

    // Bytes still to be loaded, or -1 when the file cannot tell.
    int64_t GetBytesRemaining() const;

    void WriteObject(const CObject* pOb);
    // Creates the stored object through its run-time class; throws
    // CArchiveException* for an unknown class, another schema, a bad index or a
    // premature end, and when the object is not of pClassRefRequested.
    CObject* ReadObject(const CRuntimeClass* pClassRefRequested);
    void WriteClass(const CRuntimeClass* pClassRef);
    CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = NULL, UINT* pSchema = NULL,
                             DWORD* pObTag = NULL);
    // The schema of the object being loaded, once; then (UINT)-1.
    UINT GetObjectSchema();

    CArchive& operator<<(BYTE by);
    CArchive& operator<<(WORD w);
    CArchive& operator<<(LONG l);
    CArchive& operator<<(DWORD dw);
    CArchive& operator<<(float f);
    CArchive& operator<<(double d);
    CArchive& operator<<(short w) { return *this << (WORD)w; }
    CArchive& operator<<(char ch) { return *this << (BYTE)ch; }

    CArchive& operator>>(BYTE& by);
    CArchive& operator>>(WORD& w);
    CArchive& operator>>(LONG& l);
    CArchive& operator>>(DWORD& dw);
    CArchive& operator>>(float& f);
    CArchive& operator>>(double& d);
    CArchive& operator>>(short& w);
    CArchive& operator>>(char& ch);

    friend ZOQ_API CArchive& operator<<(CArchive& ar, const CObject* pOb);
    friend ZOQ_API CArchive& operator>>(CArchive& ar, CObject*& pOb);
    friend ZOQ_API CArchive& operator>>(CArchive& ar, const CObject*& pOb);

    friend ZOQ_API CArchive& operator<<(CArchive& ar, const CString& string);
    friend ZOQ_API CArchive& operator>>(CArchive& ar, CString& string);

    void* m_pDocument;

private:
    void FillBuffer(UINT nBytesNeeded);
    void ReadExactly(void* lpBuf, UINT nBytes);

    UINT m_nMode;
    CFile* m_pFile;
    std::vector<BYTE> m_buffer;
    size_t m_nBufPos = 0;
    size_t m_nBufEnd = 0;
    UINT m_nObjectSchema = (UINT)-1;
    DWORD m_nMapCount = 0;
    std::map<const void*, DWORD> m_storeMap;
    std::vector<void*> m_loadArray;
    std::vector<bool> m_loadIsClass;
};
