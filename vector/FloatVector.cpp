#include "vector/FloatVector.h"

#include <cstdint>

#include "afx/ArchiveException.h"
#include "afx/Memory.h"
#include "vector/FVMException.h"

IMPLEMENT_SERIAL(CFloatVector, CObject, 1200)

namespace {

// The largest count whose 4-byte elements a 32-bit byte count can describe.
const int kMaxElements = 0x3FFFFFFF;

[[noreturn]] void ThrowFVM(int nCause)
{
    throw new CFVMException(nCause);
}

UINT ElementBytes(int nSize)
{
    return static_cast<UINT>(nSize) * static_cast<UINT>(sizeof(float));
}

// A load that does not deliver every element leaves the vector empty, also
// when the archive fails with an exception of its own.
void LoadElements(CArchive& ar, CFloatVector& v)
{
    UINT nBytes = ElementBytes(v.GetSize());
    UINT nRead = 0;
    try {
        nRead = ar.Read(v.GetData(), nBytes);
    } catch (CException*) {
        v.Free();
        throw;
    }
    if (nRead != nBytes) {
        v.Free();
        AfxThrowArchiveException(CArchiveException::endOfFile);
    }
}

}  // namespace

CFloatVector::CFloatVector() : m_nTag(0), m_nSize(0), m_pData(NULL) {}

CFloatVector::~CFloatVector()
{
    Free();
}

void CFloatVector::SetSize(int nSize, int nTag)
{
    if (nSize < 1)
        ThrowFVM(CFVMException::invalidSize);
    Allocate(nSize);
    m_nSize = nSize;
    m_nTag = nTag;
}

void CFloatVector::Allocate(int nSize)
{
    if (m_pData != NULL)
        ThrowFVM(CFVMException::alreadyAllocated);
    if (nSize > kMaxElements)
        ThrowFVM(CFVMException::allocFailed);
    try {
        m_pData = AfxNewArray<float>(static_cast<size_t>(nSize));
    } catch (CException* e) {
        e->Delete();
        ThrowFVM(CFVMException::allocFailed);
    }
}

void CFloatVector::Free()
{
    AfxDeleteArray(m_pData);
    m_pData = NULL;
    m_nTag = 0;
    m_nSize = 0;
}

CFloatVector& CFloatVector::operator+=(float fValue)
{
    for (int i = 0; i < m_nSize; ++i)
        m_pData[i] += fValue;
    return *this;
}

void CFloatVector::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(m_nTag) << static_cast<LONG>(m_nSize);
        if (m_nSize > 0)
            ar.Write(m_pData, ElementBytes(m_nSize));
        return;
    }
    LONG lTag = 0;
    LONG lCount = 0;
    ar >> lTag >> lCount;
    // A count that the rest of the archive cannot hold, however large, is
    // refused before its storage is asked for; the other refusals are those
    // of SetSize.
    bool bSizable = lCount >= 1 && m_pData == NULL;
    int64_t nRemaining = ar.GetBytesRemaining();
    int64_t nElementBytes = static_cast<int64_t>(lCount) * static_cast<int64_t>(sizeof(float));
    if (bSizable && nRemaining >= 0 && nElementBytes > nRemaining)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    SetSize(lCount, lTag);
    LoadElements(ar, *this);
}
