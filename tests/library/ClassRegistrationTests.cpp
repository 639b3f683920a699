// Registration with the calling program's class library: a stored vector is
// found by its class name only once ZOQAin_InitExtDll has linked the library's
// classes in, and no longer once the library is gone.
#include <gtest/gtest.h>

#include "LibraryTestSupport.h"
#include "afx/ArchiveException.h"
#include "afx/File.h"
#include "afx/MemoryException.h"
#include "afx/ModuleState.h"
#include "vector/FloatVector.h"
#include "win/FaultInjection.h"
#include "win/Library.h"

namespace {

// Stores a CFloatVector in an archive file and loads it back with the library in different states,
// LoadVector reducing each outcome to one number. The fixture loads a copy of the library and
// looks up ZOQAin_InitExtDll but doesn't call it, so each test chooses when the classes are linked
// in. Storing works before that call; loading depends on it, because the class is found through
// the name in the file.
const int kLoaded = -1;

void StoreVector(const std::string& path)
{
    CFloatVector vector;
    vector.SetSize(3, 7);
    const float kValues[] = {0.5f, -1.25f, 3.0f};
    std::copy(kValues, kValues + 3, vector.GetData());
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    ar << &vector;
    // Flushes the archive's buffer while the file is still open.
    ar.Close();
}

// kLoaded, with the vector checked, or the archive exception's cause.
int LoadVector(const std::string& path)
{
    CFile file(path.c_str(), CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    try {
        CObject* pObject = ar.ReadObject(RUNTIME_CLASS(CFloatVector));
        auto* pVector = static_cast<CFloatVector*>(pObject);
        EXPECT_EQ(pVector->GetRuntimeClass(), RUNTIME_CLASS(CFloatVector));
        EXPECT_EQ(pVector->GetTag(), 7);
        EXPECT_EQ(std::vector<float>(pVector->GetData(), pVector->GetData() + pVector->GetSize()),
                  (std::vector<float>{0.5f, -1.25f, 3.0f}));
        // The object read from the archive belongs to the caller.
        delete pObject;
        return kLoaded;
    } catch (CArchiveException* e) {
        // The cause is copied first because Delete may free the exception.
        int nCause = e->m_cause;
        e->Delete();
        return nCause;
    }
}

typedef void (*InitExtDllProc)();

class ClassRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This program links the library but never registers it.
        ASSERT_EQ(CRuntimeClass::FromName("CFloatVector"), nullptr);
        m_hLib = LoadLibraryA(m_copy.Path().c_str());
        ASSERT_NE(m_hLib, nullptr);
        m_pfnInitExtDll = reinterpret_cast<InitExtDllProc>(GetProcAddress(m_hLib, "ZOQAin_InitExtDll"));
        ASSERT_NE(m_pfnInitExtDll, nullptr);
        StoreVector(m_stored);
    }
    void TearDown() override
    {
        if (m_hLib != NULL)
            FreeLibrary(m_hLib);
    }

    zoqtest::LibraryCopy m_copy;
    zoqtest::TempDir m_dir;
    // Its initializer uses m_dir, so it has to be declared after it.
    std::string m_stored = m_dir.File("vector.bin");
    HMODULE m_hLib = NULL;
    InitExtDllProc m_pfnInitExtDll = NULL;
};

TEST_F(ClassRegistration, AStoredVectorLoadsByNameOnlyWhileTheLibraryIsRegistered)
{
    EXPECT_EQ(LoadVector(m_stored), CArchiveException::badClass) << "not registered yet";
    m_pfnInitExtDll();
    EXPECT_EQ(LoadVector(m_stored), kLoaded);

    // Unloading takes the library's link out of the search again.
    EXPECT_TRUE(FreeLibrary(m_hLib));
    // Keeps TearDown from freeing the same handle a second time.
    m_hLib = NULL;
    EXPECT_EQ(CRuntimeClass::FromName("CFloatVector"), nullptr);
    EXPECT_EQ(LoadVector(m_stored), CArchiveException::badClass);
}

TEST_F(ClassRegistration, ALinkThatCannotBeAllocatedThrowsTheMemoryExceptionAndLinksNothing)
{
    // Makes the allocation inside the next registration call fail.
    zoq::fault::Arm("Allocate", 1);
    CMemoryException* pCaught = nullptr;
    try {
        m_pfnInitExtDll();
    } catch (CMemoryException* e) {
        // Kept only for the null check below; it must not be dereferenced after Delete.
        pCaught = e;
        e->Delete();
    }
    // Disarmed before LoadVector, which allocates objects of its own.
    zoq::fault::Reset();
    EXPECT_NE(pCaught, nullptr);
    EXPECT_EQ(LoadVector(m_stored), CArchiveException::badClass);

    m_pfnInitExtDll();
    EXPECT_EQ(LoadVector(m_stored), kLoaded) << "a later call links the library";
}

TEST_F(ClassRegistration, AStoredObjectOfAnotherSchemaOrClassIsRefused)
{
    m_pfnInitExtDll();
    const std::vector<uint8_t> stored = zoqtest::ReadBytes(m_stored);
    // A new class tag 0xFFFF, then the 16-bit schema, then the name.
    ASSERT_GE(stored.size(), 4u + 12u);
    ASSERT_EQ(stored[0], 0xFF);
    ASSERT_EQ(stored[1], 0xFF);
    struct Case {
        const char* what;
        size_t nOffset;
        uint8_t byValue;
        int nCause;
    };
    // The schema is stored low byte first as B0 04, which is 1200. Patching offset 2 gives 0x04B1
    // (1201) or 0x04AF (1199), and offset 3 gives 0x14B0, so both bytes are shown to count. The
    // name begins at offset 6, after its 16-bit length; index 11 is its last letter, and changing
    // only the case must already miss the class.
    for (const Case& c : {Case{"schema 1201", 2, 0xB1, CArchiveException::badSchema},
                          Case{"schema 1199", 2, 0xAF, CArchiveException::badSchema},
                          Case{"schema 0x14B0", 3, 0x14, CArchiveException::badSchema},
                          Case{"class CFloatVectoR", 6 + 11, 'R', CArchiveException::badClass}}) {
        // Each case starts from the intact bytes, so just one byte differs.
        std::vector<uint8_t> bytes = stored;
        bytes[c.nOffset] = c.byValue;
        const std::string path = m_dir.File("patched.bin");
        zoqtest::WriteBytes(path, bytes);
        EXPECT_EQ(LoadVector(path), c.nCause) << c.what;
    }
    // Confirms that the refusals came from the patches and left the registration usable.
    EXPECT_EQ(LoadVector(m_stored), kLoaded) << "the unpatched object still loads";
}

}  // namespace
