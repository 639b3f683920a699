/// \file
/// The block of samples that crosses the library's boundary: a heap array of
/// 32-bit floats with a count and a tag word. The member layout is shared with
/// calling programs.
#pragma once

#include "afx/Archive.h"
#include "afx/Object.h"

/// The float block; serializable, and creatable by name through its run-time
/// class. One object serves one thread at a time.
class ZOQ_API CFloatVector : public CObject {
    DECLARE_SERIAL(CFloatVector)
public:
    /// An empty vector: no storage, size 0, tag 0.
    CFloatVector();
    /// Frees the storage.
    ~CFloatVector() override;

    /// Sizes an empty vector; throws CFVMException* (invalidSize, alreadyAllocated,
    /// allocFailed) and then leaves the vector as it was.
    void SetSize(int nSize, int nTag);
    /// Frees the storage; the vector is empty again (size 0, tag 0).
    void Free();
    /// The number of floats; 0 when empty.
    int GetSize() const { return m_nSize; }
    /// The floats; NULL when empty.
    float* GetData() { return m_pData; }
    /// The floats; NULL when empty.
    const float* GetData() const { return m_pData; }
    /// The tag word given to SetSize.
    int GetTag() const { return m_nTag; }
    /// Adds fValue to every element.
    CFloatVector& operator+=(float fValue);

    /// Stores the tag, the count and the floats, or loads them into an empty
    /// vector; loading throws CArchiveException* for a short archive, or CFVMException* as SetSize.
    void Serialize(CArchive& ar) override;

    /// \cond
protected:
    // The allocation step of SetSize: storage for nSize floats.
    void Allocate(int nSize);

    int m_nTag;
    int m_nSize;
    float* m_pData;
    /// \endcond
};
