// The float vector: sizing rules, the archive body and its loading from
// short or lying archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "afx/Archive.h"
#include "afx/ArchiveException.h"
#include "afx/File.h"
#include "afx/FileException.h"
#include "support/TestSupport.h"
#include "vector/FVMException.h"
#include "vector/FloatVector.h"
#include "win/FaultInjection.h"

using zoqtest::PutU32;
using zoqtest::TempDir;

namespace {

// The cause of the CFVMException that fn throws, or -1 when none comes.
template <class Fn>
int FvmCause(Fn fn)
{
    // Only a CFVMException is caught, so an exception of another class passes through to the
    // caller; the nested use with ArchiveCause depends on that. The cause is copied out first
    // because Delete may destroy the exception object.
    try {
        fn();
    } catch (CFVMException* e) {
        int nCause = e->m_cause;
        e->Delete();
        return nCause;
    }
    return -1;
}

// The cause of the CArchiveException that fn throws, or -1 when none comes.
template <class Fn>
int ArchiveCause(Fn fn)
{
    try {
        fn();
    } catch (CArchiveException* e) {
        int nCause = e->m_cause;
        e->Delete();
        return nCause;
    }
    return -1;
}

// Calls Serialize directly, so the file holds just the vector's body, without the class
// information that operator<< would put before it.
std::vector<uint8_t> StoreBody(CFloatVector& v, const std::string& path)
{
    {
        CFile file;
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        v.Serialize(ar);
        // Closing the archive flushes its buffer into the file, so it has to come before the file
        // is closed and read back.
        ar.Close();
        file.Close();
    }
    return zoqtest::ReadBytes(path);
}

// Loads the body in bytes into v; rethrows what loading throws. *pAllocations,
// when given, receives the class library's allocations made while loading.
void LoadBody(CFloatVector& v, const std::vector<uint8_t>& bytes, const std::string& path,
              unsigned* pAllocations = nullptr)
{
    zoqtest::WriteBytes(path, bytes);
    CFile file;
    // ASSERT_TRUE returns from this helper only, which is why the helper returns void; the calling
    // test carries on.
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    CArchive ar(&file, CArchive::load);
    // Armed with 0, the fault point lets allocations succeed and just counts them.
    zoq::fault::Arm("Allocate", 0);
    try {
        v.Serialize(ar);
    } catch (...) {
        // The count has to be read before Reset. It is handed out only on this path: after a load
        // that succeeds, *pAllocations keeps the caller's value.
        if (pAllocations != nullptr)
            *pAllocations = zoq::fault::Calls("Allocate");
        zoq::fault::Reset();
        // Abort closes the archive without throwing, so the exception in flight is the one that
        // reaches the caller.
        ar.Abort();
        throw;
    }
    zoq::fault::Reset();
    ar.Close();
}

// The count in the header and the number of element bytes are independent, so a body can promise
// more than it holds: Body(1, 3, 8) announces three floats, 12 bytes, but carries 8 bytes of
// filler.
std::vector<uint8_t> Body(uint32_t tag, uint32_t count, size_t nElementBytes)
{
    std::vector<uint8_t> bytes;
    PutU32(bytes, tag);
    PutU32(bytes, count);
    bytes.resize(bytes.size() + nElementBytes, 0x11);
    return bytes;
}

void ExpectEmpty(CFloatVector& v)
{
    EXPECT_EQ(0, v.GetSize());
    EXPECT_EQ(0, v.GetTag());
    EXPECT_EQ(nullptr, v.GetData());
}

}  // namespace

TEST(FloatVector, NewVectorIsEmptyAndUntouchedByAddAndFree)
{
    CFloatVector v;
    v += 3.0f;
    v.Free();
    ExpectEmpty(v);
}

TEST(FloatVector, BadCountsAreRefusedBeforeTheStorage)
{
    CFloatVector v;
    EXPECT_EQ(CFVMException::invalidSize, FvmCause([&] { v.SetSize(0, 1); }));
    EXPECT_EQ(CFVMException::invalidSize, FvmCause([&] { v.SetSize(-5, 1); }));
    ExpectEmpty(v);

    v.SetSize(160, 1);
    float* pData = v.GetData();
    // A bad count is reported as invalidSize even when storage is already held, so the count is
    // checked before the storage.
    EXPECT_EQ(CFVMException::invalidSize, FvmCause([&] { v.SetSize(0, 1); }));
    // Both arguments differ from the current ones, so the checks below would show a refused call
    // that had changed the size or the tag.
    EXPECT_EQ(CFVMException::alreadyAllocated, FvmCause([&] { v.SetSize(320, 7); }));
    EXPECT_EQ(160, v.GetSize());
    EXPECT_EQ(1, v.GetTag());
    EXPECT_EQ(pData, v.GetData());

    // A vector takes a new size only after Free has given up its storage.
    v.Free();
    ExpectEmpty(v);
    v.SetSize(320, 1);
    EXPECT_EQ(320, v.GetSize());
}

TEST(FloatVector, StorageThatCannotBeHadIsAllocFailed)
{
    CFloatVector v;
    // 4 x count does not fit a 32-bit byte count.
    EXPECT_EQ(CFVMException::allocFailed, FvmCause([&] { v.SetSize(0x40000000, 1); }));
    ExpectEmpty(v);

    zoq::fault::Arm("Allocate", 1);
    int nCause = FvmCause([&] { v.SetSize(16, 1); });
    // Reset comes before the checks so that the armed fault cannot reach anything they allocate.
    zoq::fault::Reset();
    EXPECT_EQ(CFVMException::allocFailed, nCause);
    ExpectEmpty(v);
}

TEST(FloatVector, ExceptionIsCatchableAsItsBases)
{
    CFloatVector v;
    try {
        v.SetSize(0, 1);
        // Reached only if SetSize returns normally, which fails the test.
        FAIL();
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFVMException)));
        EXPECT_STREQ("CFVMException", e->GetRuntimeClass()->m_lpszClassName);
        // 0xFFFF is the schema of a class that has run-time type information but does not support
        // serialization.
        EXPECT_EQ(0xFFFFu, e->GetRuntimeClass()->m_wSchema);
        e->Delete();
    }
}

TEST(FloatVector, AddingRunsOverEveryElement)
{
    CFloatVector v;
    v.SetSize(3, 1);
    v.GetData()[0] = 1;
    v.GetData()[1] = 2;
    v.GetData()[2] = 3;
    // The operator returns the vector itself, so additions can be chained.
    EXPECT_EQ(&v, &(v += -2.5f));
    EXPECT_FLOAT_EQ(-1.5f, v.GetData()[0]);
    EXPECT_FLOAT_EQ(-0.5f, v.GetData()[1]);
    EXPECT_FLOAT_EQ(0.5f, v.GetData()[2]);
}

TEST(FloatVector, RuntimeClassRecord)
{
    CRuntimeClass* pClass = RUNTIME_CLASS(CFloatVector);
    EXPECT_STREQ("CFloatVector", pClass->m_lpszClassName);
    EXPECT_EQ(1200u, pClass->m_wSchema);
    EXPECT_EQ(RUNTIME_CLASS(CObject), pClass->m_pBaseClass);
    // CreateObject builds the object on the heap with the default constructor, and the caller has
    // to delete it.
    CObject* pObject = pClass->CreateObject();
    ASSERT_NE(nullptr, pObject);
    EXPECT_TRUE(pObject->IsKindOf(pClass));
    ExpectEmpty(*static_cast<CFloatVector*>(pObject));
    delete pObject;
}

TEST(FloatVectorArchive, BodyIsTagCountAndElements)
{
    TempDir dir;
    CFloatVector v;
    v.SetSize(2, 1);
    v.GetData()[0] = 1.0f;
    v.GetData()[1] = -1.0f;
    // Little-endian throughout: tag 1, count 2, then 1.0f as 0x3F800000 and -1.0f as 0xBF800000.
    const std::vector<uint8_t> expected = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF};
    EXPECT_EQ(expected, StoreBody(v, dir.File("v.bin")));

    CFloatVector loaded;
    LoadBody(loaded, expected, dir.File("v.bin"));
    EXPECT_EQ(1, loaded.GetTag());
    ASSERT_EQ(2, loaded.GetSize());
    EXPECT_EQ(1.0f, loaded.GetData()[0]);
    EXPECT_EQ(-1.0f, loaded.GetData()[1]);

    // Loading does not replace existing contents: a vector that holds storage refuses the body and
    // keeps its elements.
    EXPECT_EQ(CFVMException::alreadyAllocated, FvmCause([&] { LoadBody(loaded, expected, dir.File("v.bin")); }));
    EXPECT_EQ(2, loaded.GetSize());
    EXPECT_EQ(1.0f, loaded.GetData()[0]);
}

TEST(FloatVectorArchive, EmptyVectorStoresEightBytesThatDoNotLoad)
{
    TempDir dir;
    CFloatVector v;
    // Tag 0 and count 0, four bytes each. Storing accepts an empty vector, but loading refuses a
    // count of zero just as SetSize does.
    const std::vector<uint8_t> expected(8, 0);
    EXPECT_EQ(expected, StoreBody(v, dir.File("e.bin")));
    EXPECT_EQ(CFVMException::invalidSize, FvmCause([&] { LoadBody(v, expected, dir.File("e.bin")); }));
    ExpectEmpty(v);
}

// The class library's allocations made by fn, which throws.
unsigned AllocationsOf(const std::function<void()>& fn)
{
    zoq::fault::Arm("Allocate", 0);
    try {
        fn();
    } catch (CException* e) {
        e->Delete();
    }
    unsigned n = zoq::fault::Calls("Allocate");
    zoq::fault::Reset();
    return n;
}

// Archives whose count promises more than they hold are refused and leave the
// vector empty. A count that the file cannot hold is refused before the
// storage is asked for: loading it allocates only the exception thrown.
TEST(FloatVectorArchive, ShortAndLyingBodiesLeaveTheVectorEmpty)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int nArchiveCause;  // -1: a CFVMException instead
        int nFvmCause;
    };
    // Four bytes per element decide each case. Count 2 needs 8 bytes, so 7 are one short.
    // 0x10000000 elements need 1 GiB, which still fits 32 bits, while 0x40000000 need exactly
    // 2^32, which would wrap to 0 in a 32-bit product and seem to fit. 0xFFFFFFFF is read as -1
    // and so fails as a bad size, not as a short file.
    const Case cases[] = {
        {"no count", {0x01, 0x00, 0x00, 0x00, 0x02}, CArchiveException::endOfFile, -1},
        {"one element short", Body(1, 3, 8), CArchiveException::endOfFile, -1},
        {"one byte short", Body(1, 2, 7), CArchiveException::endOfFile, -1},
        {"gigabytes promised", Body(1, 0x10000000, 8), CArchiveException::endOfFile, -1},
        {"count beyond any storage", Body(1, 0x7FFFFFFF, 8), CArchiveException::endOfFile, -1},
        {"count just beyond a 32-bit byte count", Body(1, 0x40000000, 8), CArchiveException::endOfFile, -1},
        {"negative count", Body(1, 0xFFFFFFFF, 8), -1, CFVMException::invalidSize},
    };
    // The cost of throwing each exception is measured rather than written down as a number, so the
    // comparison below holds however many allocations an exception takes.
    const unsigned nForArchiveException = AllocationsOf([] { AfxThrowArchiveException(CArchiveException::endOfFile); });
    const unsigned nForFvmException = AllocationsOf([] { throw new CFVMException(CFVMException::invalidSize); });
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFloatVector v;
        unsigned nAllocations = 0;
        int nFvm = -1;
        // A CFVMException stops in the inner helper and sets nFvm, leaving nArchive at -1. A
        // CArchiveException passes through the inner helper before the assignment, so nFvm stays
        // -1. A load that succeeded would leave both at -1 and match no case.
        int nArchive =
            ArchiveCause([&] { nFvm = FvmCause([&] { LoadBody(v, c.bytes, dir.File("s.bin"), &nAllocations); }); });
        EXPECT_EQ(c.nArchiveCause, nArchive);
        EXPECT_EQ(c.nFvmCause, nFvm);
        ExpectEmpty(v);
        // The first is the archive's own refusal.
        if (&c != &cases[0]) {
            // Equal counts mean that the exception was the only allocation, so no storage was
            // requested for the elements.
            EXPECT_EQ(nArchive != -1 ? nForArchiveException : nForFvmException, nAllocations);
        }
    }
}

TEST(FloatVectorArchive, ObjectRoundTripCarriesClassNameAndSchema)
{
    // Reading an object back looks its class up by name, so the class must be registered; the
    // check avoids registering it twice.
    if (CRuntimeClass::FromName("CFloatVector") == nullptr)
        AfxClassInit(RUNTIME_CLASS(CFloatVector));
    TempDir dir;
    const std::string path = dir.File("o.bin");
    CFloatVector v;
    v.SetSize(1, 1);
    v.GetData()[0] = 0.25f;
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        ar << &v;
        ar.Close();
    }
    std::vector<uint8_t> bytes = zoqtest::ReadBytes(path);
    // New class tag, schema 1200, the name's length and the name, then the body.
    const std::string framed = std::string("\xFF\xFF\xB0\x04\x0C\x00", 6) + "CFloatVector" +
                               std::string("\x01\0\0\0\x01\0\0\0\0\0\x80\x3E", 12);
    // The lengths 6 and 12 given above keep the zero bytes that would otherwise end the strings.
    // 1200 is 0x04B0, stored as B0 04; the name has 12 characters, 0C 00; 0.25f is 0x3E800000.
    const std::vector<uint8_t> expected(framed.begin(), framed.end());
    EXPECT_EQ(expected, bytes);

    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    CArchive ar(&file, CArchive::load);
    CObject* pObject = nullptr;
    // The archive creates the object from the stored class name, and the test owns it afterwards.
    ar >> pObject;
    ar.Close();
    ASSERT_NE(nullptr, pObject);
    ASSERT_TRUE(pObject->IsKindOf(RUNTIME_CLASS(CFloatVector)));
    CFloatVector* pLoaded = static_cast<CFloatVector*>(pObject);
    ASSERT_EQ(1, pLoaded->GetSize());
    EXPECT_EQ(0.25f, pLoaded->GetData()[0]);
    delete pObject;
}

namespace {

// A source that delivers its first eight bytes (tag and count), says that
// the elements follow, then fails to read them, as a failing disk would.
class FailingSource : public CFile {
public:
    explicit FailingSource(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    UINT Read(void* lpBuf, UINT nCount) override
    {
        if (m_nPos >= 8)
            AfxThrowFileException(CFileException::hardIO, EIO);
        // A larger request gets a short read that stops at byte 8, so m_nPos never passes 8 and
        // the subtraction cannot wrap. The next call throws.
        UINT n = std::min<UINT>(nCount, 8 - m_nPos);
        memcpy(lpBuf, m_bytes.data() + m_nPos, n);
        m_nPos += n;
        return n;
    }
    DWORD GetPosition() const override { return m_nPos; }
    // Reports the full size, not the 8 bytes that can be read. With Body(1, 2, 8) that is 16,
    // leaving 8 bytes for two floats, so the count looks honest and loading goes on to the read
    // that fails.
    DWORD GetLength() const override { return static_cast<DWORD>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    UINT m_nPos = 0;
};

}  // namespace

// A read error while the elements load passes on as the file's exception
// and leaves the vector empty, not sized with elements that never came.
TEST(FloatVectorArchive, ReadErrorAmongTheElementsLeavesTheVectorEmpty)
{
    FailingSource source(Body(1, 2, 8));
    CArchive ar(&source, CArchive::load);
    CFloatVector v;
    int nCause = -1;
    try {
        v.Serialize(ar);
    } catch (CFileException* e) {
        nCause = e->m_cause;
        e->Delete();
    }
    ar.Abort();
    EXPECT_EQ(CFileException::hardIO, nCause);
    ExpectEmpty(v);
}
