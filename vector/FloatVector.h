// The block of samples that crosses the library's boundary: a heap array of
// 32-bit floats with a count and a tag word. The member layout is shared with
// calling programs.
#pragma once

#include "afx/Archive.h"
#include "afx/Object.h"

class ZOQ_API CFloatVector : public CObject {
    DECLARE_SERIAL(CFloatVector)
public:
    CFloatVector();
    ~CFloatVector() override;

    // Sizes an empty vector; throws CFVMException* (invalidSize, alreadyAllocated,
    // allocFailed) and then leaves the vector as it was.
    void SetSize(int nSize, int nTag);
    void Free();
    int GetSize() const { return m_nSize; }
    float* GetData() { return m_pData; }
    const float* GetData() const { return m_pData; }
    int GetTag() const { return m_nTag; }
    CFloatVector& operator+=(float fValue);

    void Serialize(CArchive& ar) override;

protected:
    // The allocation step of SetSize: storage for nSize floats.
    void Allocate(int nSize);

    int m_nTag;
    int m_nSize;
    float* m_pData;
};
