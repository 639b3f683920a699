/*
 * Moves typed values, strings and object graphs between memory and a CFile through one buffer.
 * Storing operators end in Write and loading ones in Read, so position and error handling sit in
 * those two. While storing, m_nBufPos counts the bytes waiting to go out; while loading, the
 * unread bytes lie from m_nBufPos up to m_nBufEnd. Classes and objects draw their indexes from one
 * sequence, which storing keeps as a map from address to index and loading as an array from index
 * to pointer. Both sides must enter items in the same order, or later back references would name
 * the wrong item.
 */
#include "afx/Archive.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "afx/ArchiveException.h"
#include "afx/File.h"
#include "afx/FileException.h"
#include "afx/MemoryException.h"

namespace {

// Tags of the persistent-object layout.
const WORD wNullTag = 0;
// Tested before the class bit when loading, because widening 0xFFFF would otherwise give class
// index 0x7FFF. Small class tags stop at 0xFFFE, so the value is free.
const WORD wNewClassTag = 0xFFFF;
const WORD wClassTag = 0x8000;
const DWORD dwBigClassTag = 0x80000000;
const WORD wBigObjectTag = 0x7FFF;
// Keeps an index far below the top bit, which marks a class in a 32-bit tag.
const DWORD nMaxMapCount = 0x3FFFFFFE;

// One 16-bit tag for a small index, the big-object tag and 32 bits for a
// large one.
void WriteIndexTag(CArchive& ar, DWORD nIndex, bool bClass)
{
    // Class index 5 becomes the single tag 0x8005 and object index 5 becomes 0x0005. Class index
    // 0x7FFF no longer fits: it goes out as 0x7FFF followed by 0x80007FFF.
    if (nIndex < wBigObjectTag) {
        ar << (WORD)(nIndex | (bClass ? wClassTag : 0));
    } else {
        ar << wBigObjectTag;
        ar << (DWORD)(nIndex | (bClass ? dwBigClassTag : 0));
    }
}

// The standard containers report an exhausted heap their own way; the class
// library reports it with its memory exception.
template <class Action>
void WithHeap(Action action)
{
    try {
        action();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

template <class T>
void StoreLittleEndian(CArchive& ar, T value)
{
    // Shifting the value, not copying its memory, makes the layout independent of the machine's
    // byte order: the WORD 0x1234 gives the bytes 34 12.
    BYTE bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<BYTE>(static_cast<uint64_t>(value) >> (8 * i));
    ar.Write(bytes, sizeof bytes);
}

template <class T>
T LoadLittleEndian(CArchive& ar)
{
    // A value that is cut short by the end of the file throws, so a partly read number never
    // reaches the caller.
    BYTE bytes[sizeof(T)];
    if (ar.Read(bytes, sizeof bytes) != sizeof bytes)
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.GetFile()->GetFilePath());
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return static_cast<T>(value);
}

}  // namespace

// m_nMapCount starts at 1 to match the loading array, whose slot 0 the body fills with the null
// object.
CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void*)
    : m_pDocument(NULL), m_nMode(nMode), m_pFile(pFile), m_nMapCount(1)
{
    // A caller's buffer is not needed: the archive keeps one of its own.
    WithHeap([&] {
        // A size of zero or less falls back to 4096, so the buffer always holds at least one byte.
        m_buffer.resize(nBufSize > 0 ? static_cast<size_t>(nBufSize) : 4096);
        m_loadArray.push_back(NULL);  // index 0 is the null object
        m_loadIsClass.push_back(false);
    });
}

// An exception must not leave a destructor, so a failed Close is dropped and Abort lets go of the
// file. Callers who need to know about a failed last write must call Close themselves.
CArchive::~CArchive()
{
    if (m_pFile == NULL)
        return;
    if (m_nMode & bNoFlushOnDelete) {
        Abort();
        return;
    }
    try {
        Close();
    } catch (CException* e) {
        e->Delete();
        Abort();
    }
}

void CArchive::Write(const void* lpBuf, UINT nMax)
{
    if (IsLoading())
        AfxThrowArchiveException(CArchiveException::readOnly);
    if (m_pFile == NULL)
        AfxThrowArchiveException(CArchiveException::generic);
    if (nMax == 0)
        return;
    // The subtraction cannot wrap, since m_nBufPos never passes the buffer's size.
    if (nMax <= m_buffer.size() - m_nBufPos) {
        std::memcpy(m_buffer.data() + m_nBufPos, lpBuf, nMax);
        m_nBufPos += nMax;
        return;
    }
    // The waiting bytes must reach the file before the new block, to keep the order. With a
    // 4096-byte buffer holding 4000, a write of 200 sends the 4000 and buffers the 200, while a
    // write of 5000 sends the 4000 and then the block directly.
    const size_t nPending = m_nBufPos;
    m_nBufPos = 0;  // handed over, whatever the write reports
    m_pFile->Write(m_buffer.data(), static_cast<UINT>(nPending));
    if (nMax >= m_buffer.size()) {
        m_pFile->Write(lpBuf, nMax);
        return;
    }
    std::memcpy(m_buffer.data(), lpBuf, nMax);
    m_nBufPos = nMax;
}

// Needs nBytesNeeded to be no larger than the buffer; Read ensures it by sending larger requests
// straight to the file. Unread bytes move to the front first, so that all the free space lies
// behind them.
void CArchive::FillBuffer(UINT nBytesNeeded)
{
    if (m_nBufPos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_nBufPos, m_nBufEnd - m_nBufPos);
        m_nBufEnd -= m_nBufPos;
        m_nBufPos = 0;
    }
    // One file read may deliver less than asked, so the loop goes on until enough has arrived or a
    // read gives 0. Each read asks for all the free space, which is what reads ahead.
    while (m_nBufEnd < nBytesNeeded) {
        const UINT nRead = m_pFile->Read(m_buffer.data() + m_nBufEnd, static_cast<UINT>(m_buffer.size() - m_nBufEnd));
        if (nRead == 0)
            break;
        m_nBufEnd += nRead;
    }
}

UINT CArchive::Read(void* lpBuf, UINT nMax)
{
    if (IsStoring())
        AfxThrowArchiveException(CArchiveException::writeOnly);
    if (m_pFile == NULL)
        AfxThrowArchiveException(CArchiveException::generic);
    if (nMax == 0)
        return 0;
    BYTE* pDest = static_cast<BYTE*>(lpBuf);
    // Serves what is buffered first. With 10 bytes left and 100 wanted, 10 are copied here,
    // FillBuffer is asked for 90, and the second copy delivers those or as many as the file still
    // had.
    UINT nDone = static_cast<UINT>(std::min<size_t>(nMax, m_nBufEnd - m_nBufPos));
    std::memcpy(pDest, m_buffer.data() + m_nBufPos, nDone);
    m_nBufPos += nDone;
    if (nDone == nMax)
        return nDone;
    // The buffer is empty now. A large block goes straight from the file.
    if (nMax - nDone >= m_buffer.size()) {
        while (nDone < nMax) {
            const UINT nRead = m_pFile->Read(pDest + nDone, nMax - nDone);
            if (nRead == 0)
                break;
            nDone += nRead;
        }
        return nDone;
    }
    FillBuffer(nMax - nDone);
    const UINT nMore = static_cast<UINT>(std::min<size_t>(nMax - nDone, m_nBufEnd - m_nBufPos));
    std::memcpy(pDest + nDone, m_buffer.data() + m_nBufPos, nMore);
    m_nBufPos += nMore;
    return nDone + nMore;
}

// Turns the short count that Read reports at the end of the file into an exception.
void CArchive::ReadExactly(void* lpBuf, UINT nBytes)
{
    if (Read(lpBuf, nBytes) != nBytes)
        AfxThrowArchiveException(CArchiveException::endOfFile, m_pFile->GetFilePath());
}

void CArchive::Flush()
{
    if (m_pFile == NULL)
        return;
    if (IsStoring()) {
        const size_t nPending = m_nBufPos;
        // Reset before the write, so that after a failure the destructor's Close does not send the
        // same bytes again.
        m_nBufPos = 0;
        if (nPending > 0)
            m_pFile->Write(m_buffer.data(), static_cast<UINT>(nPending));
        m_pFile->Flush();
        return;
    }
    // Give the file back at the position that loading reached, where it can
    // be positioned at all.
    const size_t nUnread = m_nBufEnd - m_nBufPos;
    // After reading ahead 4096 bytes of which 100 were used, the file moves back by 3996. The
    // buffer is emptied even when the seek fails.
    m_nBufPos = m_nBufEnd = 0;
    if (nUnread > 0) {
        try {
            m_pFile->Seek(-static_cast<LONG>(nUnread), CFile::current);
        } catch (CFileException* e) {
            e->Delete();
        }
    }
}

void CArchive::Close()
{
    // If Flush throws, m_pFile stays set, and the destructor will try once more before it aborts.
    Flush();
    m_pFile = NULL;
}

void CArchive::Abort()
{
    // With no file set, later reads and writes throw and the destructor has nothing left to do.
    m_pFile = NULL;
    m_nBufPos = m_nBufEnd = 0;
}

int64_t CArchive::GetBytesRemaining() const
{
    if (!IsLoading() || m_pFile == NULL)
        return -1;
    try {
        const DWORD dwPosition = m_pFile->GetPosition();
        const DWORD dwLength = m_pFile->GetLength();
        if (dwPosition > dwLength)
            return -1;
        // Bytes read ahead count as still to come: length 5000, position 4096 and 3000 unread in
        // the buffer give 3904.
        return static_cast<int64_t>(dwLength - dwPosition) + static_cast<int64_t>(m_nBufEnd - m_nBufPos);
    } catch (CException* e) {
        // A pipe or a terminal cannot say how much is still to come.
        e->Delete();
        return -1;
    }
}

// Objects and classes

void CArchive::WriteClass(const CRuntimeClass* pClassRef)
{
    if (IsLoading())
        AfxThrowArchiveException(CArchiveException::readOnly);
    // A class without a schema could never be loaded again.
    if (pClassRef == NULL || pClassRef->m_wSchema == 0xFFFF)
        AfxThrowArchiveException(CArchiveException::badClass);
    // The key is the address, in the same map that holds the objects.
    auto it = m_storeMap.find(pClassRef);
    if (it != m_storeMap.end()) {
        WriteIndexTag(*this, it->second, true);
        return;
    }
    // Checked before the tag is written, so a refused class leaves nothing of itself in the
    // archive.
    if (m_nMapCount > nMaxMapCount)
        AfxThrowArchiveException(CArchiveException::badIndex);
    *this << wNewClassTag;
    pClassRef->Store(*this);
    WithHeap([&] { m_storeMap.emplace(pClassRef, m_nMapCount); });
    ++m_nMapCount;
}

void CArchive::WriteObject(const CObject* pOb)
{
    if (IsLoading())
        AfxThrowArchiveException(CArchiveException::readOnly);
    if (pOb == NULL) {
        *this << wNullTag;
        return;
    }
    // Identity is the address alone, so a stored object must stay alive until storing ends;
    // another object built at its address would be written as a reference to the first.
    auto it = m_storeMap.find(pOb);
    if (it != m_storeMap.end()) {
        WriteIndexTag(*this, it->second, false);
        return;
    }
    // The class takes its index before the object does. A first object's class gets 1 and the
    // object 2; a second object of that class writes 0x8001 and gets 3.
    WriteClass(pOb->GetRuntimeClass());
    if (m_nMapCount > nMaxMapCount)
        AfxThrowArchiveException(CArchiveException::badIndex);
    // Entered before its body, so that the body may refer back to it.
    WithHeap([&] { m_storeMap.emplace(pOb, m_nMapCount); });
    ++m_nMapCount;
    // Serialize is a single non-const method for both directions, hence the cast.
    const_cast<CObject*>(pOb)->Serialize(*this);
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema, DWORD* pObTag)
{
    if (IsStoring())
        AfxThrowArchiveException(CArchiveException::writeOnly);
    WORD wTag = 0;
    *this >> wTag;
    DWORD obTag;
    // Both forms end as one 32-bit tag with the class bit on top: 0x8005 becomes 0x80000005, and
    // 0x0005 stays 5.
    if (wTag == wBigObjectTag)
        *this >> obTag;
    else
        obTag = (static_cast<DWORD>(wTag & wClassTag) << 16) | (wTag & ~wClassTag);
    // Handed out before anything else, because ReadObject needs it when the result is NULL.
    if (pObTag != NULL)
        *pObTag = obTag;

    CRuntimeClass* pClassRef;
    UINT nSchema;
    if (wTag == wNewClassTag) {
        pClassRef = CRuntimeClass::Load(*this, &nSchema);
        if (pClassRef == NULL)
            AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
        if (pClassRef->m_wSchema != nSchema)
            AfxThrowArchiveException(CArchiveException::badSchema, m_pFile->GetFilePath());
        // The array's size is the index that the new class is about to get, as slot 0 is taken.
        if (m_loadArray.size() > nMaxMapCount)
            AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
        WithHeap([&] {
            m_loadArray.push_back(pClassRef);
            m_loadIsClass.push_back(true);
        });
    } else if ((obTag & dwBigClassTag) == 0) {
        return NULL;  // a null object or one loaded before
    } else {
        const DWORD nIndex = obTag & ~dwBigClassTag;
        // The array holds untyped pointers, so the flag beside each is all that keeps an object's
        // index from being cast to a class.
        if (nIndex == 0 || nIndex >= m_loadArray.size() || !m_loadIsClass[nIndex])
            AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
        pClassRef = static_cast<CRuntimeClass*>(m_loadArray[nIndex]);
        // The stored schema was compared with the class's own when the class was first loaded, so
        // the two are equal here.
        nSchema = pClassRef->m_wSchema;
    }
    if (pClassRefRequested != NULL && !pClassRef->IsDerivedFrom(pClassRefRequested))
        AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
    if (pSchema != NULL)
        *pSchema = nSchema;
    return pClassRef;
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested)
{
    UINT nSchema = 0;
    DWORD obTag = 0;
    CRuntimeClass* pClassRef = ReadClass(pClassRefRequested, &nSchema, &obTag);
    if (pClassRef == NULL) {
        if (obTag == wNullTag)
            return NULL;
        // An empty slot belongs to an object whose loading failed. An index met inside that
        // object's own body is still valid and gives the object before its Serialize has finished.
        if (obTag >= m_loadArray.size() || m_loadIsClass[obTag] || m_loadArray[obTag] == NULL)
            AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
        CObject* pOb = static_cast<CObject*>(m_loadArray[obTag]);
        if (pClassRefRequested != NULL && !pOb->IsKindOf(pClassRefRequested))
            AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
        // Every reference to one index gives the same pointer, so callers must not delete the
        // object once per reference.
        return pOb;
    }

    CObject* pOb = pClassRef->CreateObject();
    if (pOb == NULL)
        AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
    // Remembered so that the handler can tell whether the object was entered before the failure,
    // and clear just that slot.
    const size_t nIndex = m_loadArray.size();
    try {
        if (nIndex > nMaxMapCount)
            AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
        // Entered before its body, so that the body may refer back to it.
        WithHeap([&] {
            m_loadArray.push_back(pOb);
            m_loadIsClass.push_back(false);
        });
        // Loading a nested object resets this, so a Serialize that wants its schema must call
        // GetObjectSchema before it loads any other object.
        m_nObjectSchema = nSchema;
        pOb->Serialize(*this);
    } catch (...) {
        // The object never reaches the caller; nothing may refer to it later.
        if (nIndex < m_loadArray.size())
            m_loadArray[nIndex] = NULL;
        m_nObjectSchema = (UINT)-1;
        delete pOb;
        throw;
    }
    m_nObjectSchema = (UINT)-1;
    return pOb;
}

UINT CArchive::GetObjectSchema()
{
    const UINT nSchema = m_nObjectSchema;
    m_nObjectSchema = (UINT)-1;
    return nSchema;
}

CArchive& operator<<(CArchive& ar, const CObject* pOb)
{
    ar.WriteObject(pOb);
    return ar;
}

CArchive& operator>>(CArchive& ar, CObject*& pOb)
{
    // No class is asked for, so the caller must check the object's class before casting. If
    // loading throws, pOb keeps its old value.
    pOb = ar.ReadObject(NULL);
    return ar;
}

CArchive& operator>>(CArchive& ar, const CObject*& pOb)
{
    pOb = ar.ReadObject(NULL);
    return ar;
}

// Integers and floating values, little-endian

CArchive& CArchive::operator<<(BYTE by)
{
    Write(&by, 1);
    return *this;
}

CArchive& CArchive::operator<<(WORD w)
{
    StoreLittleEndian(*this, w);
    return *this;
}

CArchive& CArchive::operator<<(LONG l)
{
    StoreLittleEndian(*this, static_cast<DWORD>(l));
    return *this;
}

CArchive& CArchive::operator<<(DWORD dw)
{
    StoreLittleEndian(*this, dw);
    return *this;
}

CArchive& CArchive::operator<<(float f)
{
    DWORD dw;
    // Copies the bit pattern without converting the number: 1.0f is stored as 0x3F800000, the
    // bytes 00 00 80 3F.
    std::memcpy(&dw, &f, sizeof dw);
    StoreLittleEndian(*this, dw);
    return *this;
}

CArchive& CArchive::operator<<(double d)
{
    uint64_t qw;
    std::memcpy(&qw, &d, sizeof qw);
    StoreLittleEndian(*this, qw);
    return *this;
}

CArchive& CArchive::operator>>(BYTE& by)
{
    by = LoadLittleEndian<BYTE>(*this);
    return *this;
}

CArchive& CArchive::operator>>(WORD& w)
{
    w = LoadLittleEndian<WORD>(*this);
    return *this;
}

CArchive& CArchive::operator>>(LONG& l)
{
    // Assembled unsigned and then cast, so FF FF FF FF comes back as -1.
    l = static_cast<LONG>(LoadLittleEndian<DWORD>(*this));
    return *this;
}

CArchive& CArchive::operator>>(DWORD& dw)
{
    dw = LoadLittleEndian<DWORD>(*this);
    return *this;
}

CArchive& CArchive::operator>>(float& f)
{
    const DWORD dw = LoadLittleEndian<DWORD>(*this);
    std::memcpy(&f, &dw, sizeof f);
    return *this;
}

CArchive& CArchive::operator>>(double& d)
{
    const uint64_t qw = LoadLittleEndian<uint64_t>(*this);
    std::memcpy(&d, &qw, sizeof d);
    return *this;
}

CArchive& CArchive::operator>>(short& w)
{
    w = static_cast<short>(LoadLittleEndian<WORD>(*this));
    return *this;
}

CArchive& CArchive::operator>>(char& ch)
{
    ch = static_cast<char>(LoadLittleEndian<BYTE>(*this));
    return *this;
}

// Strings: a BYTE length; 0xFF, then a WORD length; 0xFF 0xFFFF, then a DWORD
// length; then the characters.

CArchive& operator<<(CArchive& ar, const CString& string)
{
    const int nLength = string.GetLength();
    // Length 254 takes one byte, 255 takes FF FF 00, and 65534 already takes the long form: FF FF
    // FF, then FE FF 00 00.
    if (nLength < 0xFF) {
        ar << (BYTE)nLength;
    } else if (nLength < 0xFFFE) {
        ar << (BYTE)0xFF << (WORD)nLength;
    } else {
        ar << (BYTE)0xFF << (WORD)0xFFFF << (DWORD)nLength;
    }
    ar.Write((LPCTSTR)string, static_cast<UINT>(nLength));
    return ar;
}

CArchive& operator>>(CArchive& ar, CString& string)
{
    BYTE byLength = 0;
    ar >> byLength;
    DWORD dwLength = byLength;
    if (byLength == 0xFF) {
        WORD wLength = 0;
        ar >> wLength;
        dwLength = wLength;
        if (wLength == 0xFFFF)
            ar >> dwLength;
    }
    // A length that the rest of the file cannot hold is refused before any
    // storage is asked for.
    const int64_t nRemaining = ar.GetBytesRemaining();
    if (nRemaining >= 0 && dwLength > static_cast<uint64_t>(nRemaining))
        AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_pFile->GetFilePath());
    // Keeps the length within the int that GetBuffer takes, with room for the terminating null.
    if (dwLength > static_cast<DWORD>(INT_MAX - 1))
        AfxThrowMemoryException();

    // Where the end cannot be told, storage grows only with what arrives.
    const DWORD nFirstPart = 64 * 1024;
    // Filled apart from the caller's string, which stays unchanged if loading throws.
    CString strLoaded;
    DWORD nDone = 0;
    while (nDone < dwLength) {
        // With an unknown end, a length of 200000 is reached in steps of 65536, 131072 and 200000.
        // Doubling cannot overflow: nDone is at most 2^30 here, and twice that fits a DWORD.
        const DWORD nGoal = nRemaining >= 0 ? dwLength : std::min(dwLength, std::max(2 * nDone, nFirstPart));
        LPSTR pch = strLoaded.GetBuffer(static_cast<int>(nGoal));
        ar.ReadExactly(pch + nDone, nGoal - nDone);
        nDone = nGoal;
        // The explicit length keeps null characters inside the text and preserves the loaded part
        // when the next GetBuffer enlarges the storage.
        strLoaded.ReleaseBuffer(static_cast<int>(nDone));
    }
    string = strLoaded;
    return ar;
}
