/// \file
/// Archives: integers, raw blocks and objects framed with their class name and
/// schema in the class library's persistent-object layout. A class first seen
/// in an archive is written as the tag 0xFFFF, its schema (16 bits), its name's
/// length (16 bits) and the name; a class seen before as 0x8000 | its index; a
/// null object as 0; an object seen before as its index. Classes and objects
/// share one index count, starting at 1. All integers are little-endian. An
/// archive serves one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "afx/Object.h"
#include "afx/String.h"

class CFile;

/// A buffered archive over a CFile, for storing or for loading. Its failures
/// throw CArchiveException*, CFileException* (from the file) or CMemoryException*.
class ZOQ_API CArchive {
public:
    /// The mode bits: store or load; bNoFlushOnDelete makes the destructor drop
    /// what is buffered; bNoByteSwap is accepted and changes nothing.
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    /// An archive over the open pFile with a buffer of nBufSize bytes (lpBuf is
    /// not used); throws CMemoryException* when the buffer cannot be had.
    CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = NULL);
    /// Closes the archive as Close does, ignoring failures; drops the buffer with bNoFlushOnDelete.
    ~CArchive();

    /// TRUE for an archive that loads.
    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    /// TRUE for an archive that stores.
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    /// The file; NULL once closed.
    CFile* GetFile() const { return m_pFile; }

    /// Bytes read: fewer than nMax at the end of the file. Throws
    /// CArchiveException* (writeOnly) on a storing archive, (generic) once closed.
    UINT Read(void* lpBuf, UINT nMax);
    /// Writes the bytes through the buffer; throws CArchiveException* (readOnly)
    /// on a loading archive, (generic) once closed.
    void Write(const void* lpBuf, UINT nMax);
    /// Storing: writes the buffer to the file. Loading: gives the file back at
    /// the position loading reached, where it can be positioned.
    void Flush();
    /// Flushes and lets go of the file (which stays open).
    void Close();
    /// Lets go of the file, dropping what is buffered; never throws.
    void Abort();

    /// Bytes still to be loaded, or -1 when the file cannot tell.
    int64_t GetBytesRemaining() const;

    /// Stores the object (NULL included) in the persistent-object layout; an
    /// object stored before becomes its index. Throws CArchiveException* as WriteClass.
    void WriteObject(const CObject* pOb);
    /// Creates the stored object through its run-time class; throws
    /// CArchiveException* for an unknown class, another schema, a bad index or a
    /// premature end, and when the object is not of pClassRefRequested.
    CObject* ReadObject(const CRuntimeClass* pClassRefRequested);
    /// Stores a class reference; throws CArchiveException* (readOnly when loading,
    /// badClass for a class without a schema, badIndex when the index runs out).
    void WriteClass(const CRuntimeClass* pClassRef);
    /// Loads a class reference and gives the class (its schema in *pSchema, the
    /// object tag in *pObTag); throws as ReadObject.
    CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = NULL, UINT* pSchema = NULL,
                             DWORD* pObTag = NULL);
    /// The schema of the object being loaded, once; then (UINT)-1.
    UINT GetObjectSchema();

    /// Stores a byte.
    CArchive& operator<<(BYTE by);
    /// Stores 16 bits, little-endian.
    CArchive& operator<<(WORD w);
    /// Stores 32 bits, little-endian.
    CArchive& operator<<(LONG l);
    /// Stores 32 bits, little-endian.
    CArchive& operator<<(DWORD dw);
    /// Stores the float's 32 bits, little-endian.
    CArchive& operator<<(float f);
    /// Stores the double's 64 bits, little-endian.
    CArchive& operator<<(double d);
    /// Stores 16 bits, little-endian.
    CArchive& operator<<(short w) { return *this << (WORD)w; }
    /// Stores a byte.
    CArchive& operator<<(char ch) { return *this << (BYTE)ch; }

    /// Loads a byte; the loading operators throw CArchiveException* (endOfFile) at the end.
    CArchive& operator>>(BYTE& by);
    /// Loads 16 bits, little-endian.
    CArchive& operator>>(WORD& w);
    /// Loads 32 bits, little-endian.
    CArchive& operator>>(LONG& l);
    /// Loads 32 bits, little-endian.
    CArchive& operator>>(DWORD& dw);
    /// Loads a float's 32 bits, little-endian.
    CArchive& operator>>(float& f);
    /// Loads a double's 64 bits, little-endian.
    CArchive& operator>>(double& d);
    /// Loads 16 bits, little-endian.
    CArchive& operator>>(short& w);
    /// Loads a byte.
    CArchive& operator>>(char& ch);

    /// Stores the object, as WriteObject.
    friend ZOQ_API CArchive& operator<<(CArchive& ar, const CObject* pOb);
    /// Loads an object of any class, as ReadObject(NULL).
    friend ZOQ_API CArchive& operator>>(CArchive& ar, CObject*& pOb);
    /// Loads an object of any class, as ReadObject(NULL).
    friend ZOQ_API CArchive& operator>>(CArchive& ar, const CObject*& pOb);

    /// Stores the string behind its length prefix (8, 16 or 32 bits).
    friend ZOQ_API CArchive& operator<<(CArchive& ar, const CString& string);
    /// Loads a string that operator<< stored; throws CArchiveException* (endOfFile)
    /// for a length the archive cannot hold.
    friend ZOQ_API CArchive& operator>>(CArchive& ar, CString& string);

    void* m_pDocument;  ///< The caller's own value; the archive does not use it.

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
