// Loading float vectors from any archive, by body and as an object: a
// refused load must leave the vector empty, a load that succeeds must give
// the stored tag and elements, and no load may ask for storage far beyond
// the file.
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "afx/Archive.h"
#include "afx/Exception.h"
#include "afx/File.h"
#include "vector/FloatVector.h"

namespace {

void LoadBody(const char* pszPath, const uint8_t* pData, size_t nSize)
{
    CFile file;
    if (!file.Open(pszPath, CFile::modeRead))
        return;
    CArchive ar(&file, CArchive::load);
    CFloatVector v;
    try {
        v.Serialize(ar);
        // A loaded vector holds exactly the body's tag and elements.
        const size_t nBytes = static_cast<size_t>(v.GetSize()) * sizeof(float);
        const int nTag = static_cast<int>(pData[0] | (pData[1] << 8) | (pData[2] << 16) | (uint32_t(pData[3]) << 24));
        if (v.GetSize() < 1 || nBytes + 8 > nSize || v.GetTag() != nTag || memcmp(v.GetData(), pData + 8, nBytes) != 0)
            abort();
        v += 1.0f;
    } catch (CException* e) {
        e->Delete();
        if (v.GetSize() != 0 || v.GetData() != nullptr)
            abort();
    }
    ar.Abort();
}

void LoadObject(const char* pszPath)
{
    CFile file;
    if (!file.Open(pszPath, CFile::modeRead))
        return;
    CArchive ar(&file, CArchive::load);
    try {
        CObject* pObject = nullptr;
        ar >> pObject;
        delete pObject;
    } catch (CException* e) {
        e->Delete();
    }
    ar.Abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static bool bRegistered = [] {
        if (CRuntimeClass::FromName("CFloatVector") == nullptr)
            AfxClassInit(RUNTIME_CLASS(CFloatVector));
        return true;
    }();
    (void)bRegistered;
    const char* pszPath = WriteFuzzInput(pData, nSize);
    LoadBody(pszPath, pData, nSize);
    LoadObject(pszPath);
    return 0;
}
