// CArchive: little-endian integers, raw blocks, strings with their length
// prefixes, and objects in the persistent-object layout, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "afx/Archive.h"
#include "afx/ArchiveException.h"
#include "afx/File.h"
#include "afx/MemoryException.h"
#include "afx/ModuleState.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"

// The test classes have external linkage, as stored classes do.
namespace {
// Points constructed and not yet destroyed. SetUp zeroes the count and TearDown expects zero, so a
// half-loaded point that leaks, or one deleted twice, fails the test.
int g_nLivePoints = 0;
}  // namespace

// A stored test class: two 32-bit coordinates under schema 7. A point whose
// x is -99 fails while it loads.
class CAfxPoint : public CObject {
    DECLARE_SERIAL(CAfxPoint)
public:
    CAfxPoint() { ++g_nLivePoints; }
    CAfxPoint(LONG x, LONG y) : m_x(x), m_y(y) { ++g_nLivePoints; }
    ~CAfxPoint() override { --g_nLivePoints; }

    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_x << m_y;
            return;
        }
        // The archive hands out the schema once per object. Both answers are kept so that a test
        // can see 7 from the first call and (UINT)-1 from the second.
        m_nLoadedSchema = ar.GetObjectSchema();
        m_nSchemaAgain = ar.GetObjectSchema();
        ar >> m_x;
        // Checked after x is read and before y, so the load fails when the object already exists
        // but is half filled. The body bytes 9D FF FF FF give this value.
        if (m_x == -99)
            AfxThrowArchiveException(CArchiveException::generic);
        ar >> m_y;
    }

    LONG m_x = 0;
    LONG m_y = 0;
    UINT m_nLoadedSchema = 0;
    UINT m_nSchemaAgain = 0;
};
// Schema 7 goes into the new-class record, and a record with another number is refused as
// badSchema.
IMPLEMENT_SERIAL(CAfxPoint, CObject, 7)

// A class with a 12-character name and schema 1200, known only through an
// extension library's link.
class CAfxSampleXY : public CObject {
    DECLARE_SERIAL(CAfxSampleXY)
public:
    CAfxSampleXY() = default;
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << m_nTag;
        else
            ar >> m_nTag;
    }
    LONG m_nTag = 0;
};
// Schema 1200 is 0x04B0, so it is stored as B0 04, with both bytes in use.
IMPLEMENT_SERIAL(CAfxSampleXY, CObject, 1200)

// A box holds another object: its body refers back through the archive.
class CAfxBox : public CObject {
    DECLARE_SERIAL(CAfxBox)
public:
    CAfxBox() = default;
    void Serialize(CArchive& ar) override
    {
        // The pointer goes through the archive's object operators: content stored earlier is
        // written as its index and comes back as the same pointer, not as a second object.
        if (ar.IsStoring())
            ar << m_pContent;
        else
            ar >> m_pContent;
    }
    // Not owned: deleting a box leaves its content alive, so whoever loads both deletes both.
    CObject* m_pContent = nullptr;
};
IMPLEMENT_SERIAL(CAfxBox, CObject, 1)

class CAfxUnstorable : public CObject {
    // Can be created at run time but has no schema, as DECLARE_DYNCREATE gives none; the archive
    // refuses to store it.
    DECLARE_DYNCREATE(CAfxUnstorable)
public:
    CAfxUnstorable() = default;
};
IMPLEMENT_DYNCREATE(CAfxUnstorable, CObject)

namespace {

// Writes a 16-bit length and then the characters without their terminating NUL: "CAfxPoint"
// becomes 09 00 and nine letters.
void PutName(std::vector<uint8_t>& out, const char* name)
{
    zoqtest::PutU16(out, static_cast<uint32_t>(std::strlen(name)));
    out.insert(out.end(), name, name + std::strlen(name));
}

// A new-class record: the tag, the schema, the name.
void PutNewClass(std::vector<uint8_t>& out, uint32_t schema, const char* name)
{
    // 0xFFFF in the tag's place announces a class that the archive has not met before.
    zoqtest::PutU16(out, 0xFFFF);
    zoqtest::PutU16(out, schema);
    PutName(out, name);
}

// The archive's exception cause that action throws; -1 when it throws none.
template <class Action>
int ArchiveExceptionCause(Action action)
{
    // Catches archive exceptions alone; another kind passes through and fails the calling test.
    try {
        action();
    } catch (CArchiveException* e) {
        // Read before Delete, after which the exception must not be touched.
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// Registers the test classes for the length of one test and then restores the module state. Stored
// runs a store through a file and returns the bytes, and Loader opens given bytes for loading, so
// tests can hold each direction against literal bytes.
class AfxArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied by value before a class is linked in, so that one assignment in TearDown brings
        // the old list back.
        m_saved = *AfxGetModuleState();
        // Makes the name known to the archive, which finds classes by the name in the stream.
        // CAfxSampleXY is left out on purpose, as its test needs it unknown at first.
        AfxClassInit(RUNTIME_CLASS(CAfxPoint));
        AfxClassInit(RUNTIME_CLASS(CAfxBox));
        g_nLivePoints = 0;
    }
    void TearDown() override
    {
        // Disarmed first, since a test that ended early may have left a fault armed.
        zoq::fault::Reset();
        *AfxGetModuleState() = m_saved;
        // Restoring the state resets the list's head but not the links inside the static class
        // records. They are cleared here so that the next test starts with unlinked classes.
        CAfxPoint::classCAfxPoint.m_pNextClass = NULL;
        CAfxBox::classCAfxBox.m_pNextClass = NULL;
        CAfxSampleXY::classCAfxSampleXY.m_pNextClass = NULL;
        EXPECT_EQ(g_nLivePoints, 0) << "every point was deleted";
    }

    // Runs store on a fresh archive and returns what reached the file. An exception from store
    // passes on to the caller.
    template <class Store>
    std::vector<uint8_t> Stored(Store store)
    {
        const std::string path = m_dir.File("stored.bin");
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        store(ar);
        // The archive is closed before the file, because closing it flushes its buffer into the
        // file; the bytes are read back after both.
        ar.Close();
        file.Close();
        return zoqtest::ReadBytes(path);
    }

    // Writes the bytes and returns the path in one expression, so that Loader's initialiser has
    // the file on disk before CFile opens it. The pointer is path's own buffer and lasts as long
    // as path does.
    static const char* WriteFixture(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        zoqtest::WriteBytes(path, bytes);
        return path.c_str();
    }

    // An archive loading the given bytes.
    struct Loader {
        Loader(const std::string& path, const std::vector<uint8_t>& bytes, int nBufSize = 4096)
            : file(WriteFixture(path, bytes), CFile::modeRead), ar(&file, CArchive::load, nBufSize)
        {
        }
        // Declared before ar: members are built in this order and destroyed in reverse, so the
        // archive has its file for its whole life.
        CFile file;
        CArchive ar;
    };
    std::string LoadPath() const { return m_dir.File("load.bin"); }

    AFX_MODULE_STATE m_saved{};
    zoqtest::TempDir m_dir;
};

TEST_F(AfxArchiveTest, IntegersAreLittleEndian)
{
    const std::vector<uint8_t> expected = {
        0x01,  // BYTE
        0x03, 0x02,  // WORD
        0xFE, 0xFF, 0xFF, 0xFF,  // LONG -2
        0x07, 0x06, 0x05, 0x04,  // DWORD
        0x00, 0x00, 0x80, 0x3F,  // float 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF,  // double -1
        0xFD, 0xFF,  // short -3
        0x41,  // char
    };
    EXPECT_EQ(Stored([](CArchive& ar) {
                  ar << (BYTE)1 << (WORD)0x0203 << (LONG)-2 << (DWORD)0x04050607 << 1.0f << -1.0 << (short)-3 << 'A';
                  // A null block of length zero is allowed and adds no byte; the load side makes
                  // the matching empty read.
                  ar.Write(NULL, 0);
              }),
              expected);

    // Loads the literal bytes and not the stored result, so that storing and loading are checked
    // separately against the format.
    Loader load(LoadPath(), expected);
    BYTE by;
    WORD w;
    LONG l;
    DWORD dw;
    float f;
    double d;
    short s;
    char ch;
    load.ar >> by >> w >> l >> dw >> f >> d >> s >> ch;
    EXPECT_EQ(by, 1);
    EXPECT_EQ(w, 0x0203);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(dw, 0x04050607u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(ch, 'A');
    EXPECT_EQ(load.ar.Read(NULL, 0), 0u);
    // The 26 bytes are used up, so one more typed read throws.
    EXPECT_EQ(ArchiveExceptionCause([&] { load.ar >> by; }), CArchiveException::endOfFile);
}

TEST_F(AfxArchiveTest, RawBlocksThroughEveryBufferSize)
{
    std::vector<uint8_t> data(10000);
    // 7 is odd, so the low byte runs through 256 different values before it repeats, and data
    // shifted by a few bytes does not compare equal.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    // A buffer of 1 is smaller than a WORD, 3 divides the blocks unevenly, and 20000 is larger
    // than the 10004 bytes stored.
    for (int nBufSize : {1, 3, 16, 4096, 20000}) {
        const std::string path = m_dir.File("raw.bin");
        {
            CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
            CArchive ar(&file, CArchive::store, nBufSize);
            ar << (WORD)1;
            // The WORD and these five bytes make the large block start at offset 7, off the
            // boundaries of the even buffer sizes.
            ar.Write(data.data(), 5);
            ar.Write(data.data() + 5, static_cast<UINT>(data.size() - 5));
            ar << (WORD)2;
        }  // the destructor flushes
        std::vector<uint8_t> bytes = zoqtest::ReadBytes(path);
        ASSERT_EQ(bytes.size(), data.size() + 4) << nBufSize;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 2)) << nBufSize;

        Loader load(path, bytes, nBufSize);
        WORD w;
        load.ar >> w;
        std::vector<uint8_t> back(data.size() + 100);
        EXPECT_EQ(load.ar.Read(back.data(), 3), 3u);
        // Asks for 10097 bytes where 9999 are left: 9997 of the data and the closing WORD. Read
        // reports the short count and does not throw, unlike the typed operators.
        EXPECT_EQ(load.ar.Read(back.data() + 3, static_cast<UINT>(back.size() - 3)), data.size() - 3 + 2)
            << "fewer at the end";
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << nBufSize;
        EXPECT_EQ(load.ar.Read(back.data(), 10), 0u);
    }
}

TEST_F(AfxArchiveTest, BytesRemainingCountsTheFileAndTheBuffer)
{
    // The buffer asked for is smaller than the 20 bytes, so what remains can lie partly in the
    // buffer and partly in the file. The count must add the two.
    Loader load(LoadPath(), std::vector<uint8_t>(20, 0xAB), 8);
    EXPECT_EQ(load.ar.GetBytesRemaining(), 20);
    DWORD dw;
    load.ar >> dw;
    EXPECT_EQ(load.ar.GetBytesRemaining(), 16);
    BYTE rest[16];
    EXPECT_EQ(load.ar.Read(rest, sizeof rest), 16u);
    EXPECT_EQ(load.ar.GetBytesRemaining(), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Four bytes fit into the pipe, so the write does not wait for a reader. Closing the write end
    // afterwards lets a read meet the end instead of blocking.
    ASSERT_EQ(::write(fds[1], "abcd", 4), 4);
    ::close(fds[1]);
    CFile pipeEnd;
    // The read end is placed straight into the handle, and from here pipeEnd is responsible for
    // closing it.
    pipeEnd.m_hFile = fds[0];
    {
        CArchive ar(&pipeEnd, CArchive::load);
        EXPECT_EQ(ar.GetBytesRemaining(), -1) << "a pipe cannot tell";
        ar >> dw;
        // The first byte, 'a' or 0x61, is the lowest.
        EXPECT_EQ(dw, 0x64636261u);
        ar.Close();
    }
    // Closes the descriptor, after the archive on top of it is gone.
    pipeEnd.Abort();

    CFile out(m_dir.File("out.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive store(&out, CArchive::store);
    EXPECT_EQ(store.GetBytesRemaining(), -1);
}

TEST_F(AfxArchiveTest, DirectionIsEnforced)
{
    CFile out(m_dir.File("out.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive store(&out, CArchive::store);
    EXPECT_TRUE(store.IsStoring());
    EXPECT_FALSE(store.IsLoading());
    EXPECT_EQ(store.GetFile(), &out);
    DWORD dw;
    // The cause names the mode the archive is in, not the one that was missing: reading from a
    // storing archive is writeOnly, and writing to a loading one is readOnly.
    EXPECT_EQ(ArchiveExceptionCause([&] { store >> dw; }), CArchiveException::writeOnly);
    EXPECT_EQ(ArchiveExceptionCause([&] { store.ReadObject(NULL); }), CArchiveException::writeOnly);

    Loader load(LoadPath(), {1, 2, 3, 4});
    EXPECT_TRUE(load.ar.IsLoading());
    EXPECT_EQ(ArchiveExceptionCause([&] { load.ar << (DWORD)1; }), CArchiveException::readOnly);
    CAfxPoint point;
    EXPECT_EQ(ArchiveExceptionCause([&] { load.ar.WriteObject(&point); }), CArchiveException::readOnly);
}

TEST_F(AfxArchiveTest, ObjectsInThePersistentLayout)
{
    CAfxPoint first(1, 2);
    CAfxPoint second(-1, 0x01020304);
    CAfxBox box;
    box.m_pContent = &first;
    const std::vector<uint8_t> bytes =
        Stored([&](CArchive& ar) { ar << &first << &first << (const CObject*)NULL << &second << &box; });

    // Classes and objects share one counter that starts at 1 and follows first appearance, a class
    // coming just before its first object. Bit 0x8000 marks a class tag: 0x8001 means a new object
    // of class 1, while a plain 2 refers back to object 2.
    std::vector<uint8_t> expected;
    PutNewClass(expected, 7, "CAfxPoint");  // class 1
    zoqtest::PutU32(expected, 1);  // object 2
    zoqtest::PutU32(expected, 2);
    zoqtest::PutU16(expected, 2);  // the same object again
    zoqtest::PutU16(expected, 0);  // null
    zoqtest::PutU16(expected, 0x8001);  // class 1 again: object 3
    zoqtest::PutU32(expected, 0xFFFFFFFF);
    zoqtest::PutU32(expected, 0x01020304);
    PutNewClass(expected, 1, "CAfxBox");  // class 4, object 5
    zoqtest::PutU16(expected, 2);  // its content: object 2
    EXPECT_EQ(bytes, expected);

    Loader load(LoadPath(), bytes);
    CObject* pFirst = load.ar.ReadObject(RUNTIME_CLASS(CAfxPoint));
    // Asking for the base class accepts a derived point, and the back reference yields the pointer
    // already loaded.
    CObject* pAgain = load.ar.ReadObject(RUNTIME_CLASS(CObject));
    CObject* pNull = load.ar.ReadObject(RUNTIME_CLASS(CAfxPoint));
    CAfxPoint* pSecond = NULL;
    // The typed operator comes from DECLARE_SERIAL and asks the archive for a CAfxPoint.
    load.ar >> pSecond;
    CObject* pBox = NULL;
    load.ar >> pBox;

    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetRuntimeClass(), RUNTIME_CLASS(CAfxPoint));
    EXPECT_EQ(static_cast<CAfxPoint*>(pFirst)->m_x, 1);
    EXPECT_EQ(static_cast<CAfxPoint*>(pFirst)->m_y, 2);
    EXPECT_EQ(static_cast<CAfxPoint*>(pFirst)->m_nLoadedSchema, 7u);
    EXPECT_EQ(static_cast<CAfxPoint*>(pFirst)->m_nSchemaAgain, (UINT)-1) << "the schema is given once";
    EXPECT_EQ(pAgain, pFirst);
    EXPECT_EQ(pNull, nullptr);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_NE(pSecond, pFirst);
    EXPECT_EQ(pSecond->m_x, -1);
    EXPECT_EQ(pSecond->m_y, 0x01020304);
    // This point's record has a class index and no schema, yet the object is still told 7.
    EXPECT_EQ(pSecond->m_nLoadedSchema, 7u);
    ASSERT_NE(pBox, nullptr);
    EXPECT_EQ(static_cast<CAfxBox*>(pBox)->m_pContent, pFirst);
    // Loaded objects belong to the caller. pAgain and the box's content are the same object as
    // pFirst, so three deletes cover everything.
    delete pFirst;
    delete pSecond;
    delete pBox;
}

TEST_F(AfxArchiveTest, LargeIndexesUseTheBigTags)
{
    // Class 1 and 0x8000 points, indexes 2 to 0x8001; then a new class at
    // 0x8002, past what a 16-bit class tag can name.
    std::vector<CAfxPoint*> points;
    for (int i = 0; i < 0x8000; ++i)
        points.push_back(new CAfxPoint(i, 0));
    CAfxBox box1;
    CAfxBox box2;
    const std::vector<uint8_t> bytes = Stored([&](CArchive& ar) {
        for (CAfxPoint* p : points)
            ar << p;
        ar << &box1 << &box2;
        // Point k has index k + 2, so these are 0x7FFE, 0x7FFF and 0x8000: the last index that
        // fits a 16-bit tag, the one equal to the big-tag marker, and the first beyond it.
        ar << points[0x7FFC] << points[0x7FFD] << points[0x7FFE];
    });
    // 0x7FFF announces a 32-bit tag, in which the class mark is the top bit: class 0x8002 becomes
    // 0x80008002, stored as 02 80 00 80. Box 1 carries the new-class record and lies before this
    // tail.
    const std::vector<uint8_t> expectedTail = {
        0xFF, 0x7F, 0x02, 0x80, 0x00, 0x80, 0x00, 0x00,  // box 2: big class tag 0x8002, null content
        0xFE, 0x7F,  // object 0x7FFE
        0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x00,  // object 0x7FFF: big object tag
        0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00,  // object 0x8000
    };
    ASSERT_GT(bytes.size(), expectedTail.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(expectedTail.size()), bytes.end()),
              expectedTail);

    Loader load(LoadPath(), bytes);
    std::vector<CObject*> loaded;
    // 0x8000 points, two boxes and three back references.
    for (int i = 0; i < 0x8000 + 5; ++i)
        loaded.push_back(load.ar.ReadObject(NULL));
    EXPECT_EQ(static_cast<CAfxPoint*>(loaded[0x7FFF])->m_x, 0x7FFF);
    EXPECT_EQ(loaded[0x8000]->GetRuntimeClass(), RUNTIME_CLASS(CAfxBox));
    EXPECT_EQ(loaded[0x8001]->GetRuntimeClass(), RUNTIME_CLASS(CAfxBox));
    EXPECT_NE(loaded[0x8001], loaded[0x8000]);
    EXPECT_EQ(loaded[0x8002], loaded[0x7FFC]);
    EXPECT_EQ(loaded[0x8003], loaded[0x7FFD]);
    EXPECT_EQ(loaded[0x8004], loaded[0x7FFE]);
    // Stops at 0x8002, after the points and the two boxes. The last three entries repeat earlier
    // pointers and would be deleted twice.
    for (int i = 0; i < 0x8002; ++i)
        delete loaded[i];
    for (CAfxPoint* p : points)
        delete p;
}

TEST_F(AfxArchiveTest, AClassFromAnExtensionLibraryLoadsByName)
{
    // The new-class tag, schema 1200 as B0 04, and the name's length 12 as 0C 00.
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xB0, 0x04, 0x0C, 0x00};
    const char* name = "CAfxSampleXY";
    bytes.insert(bytes.end(), name, name + 12);
    zoqtest::PutU32(bytes, 77);
    CAfxSampleXY sample;
    sample.m_nTag = 77;
    EXPECT_EQ(Stored([&](CArchive& ar) { ar << &sample; }), bytes);

    {
        Loader load(LoadPath(), bytes);
        EXPECT_EQ(ArchiveExceptionCause([&] { load.ar.ReadObject(NULL); }), CArchiveException::badClass)
            << "unknown before the library is linked";
    }

    // The library gathers its class between its raw entry hook and its
    // initialisation, then links it with a CDynLinkLibrary.
    AFX_MODULE_STATE* pState = AfxGetModuleState();
    // Imitates the state during a library's load: the program's classes are set aside in
    // m_pClassInit and the list is emptied, so the registration below gathers the sample class
    // alone. AfxInitExtensionModule then takes that list over for the module.
    pState->m_pClassInit = pState->m_pClassList;
    pState->m_pClassList = NULL;
    AFX_CLASSINIT registerSample(RUNTIME_CLASS(CAfxSampleXY));
    AFX_EXTENSION_MODULE module = {};
    ASSERT_TRUE(AfxInitExtensionModule(module, reinterpret_cast<HMODULE>(0x42)));
    // Not kept in a variable: the object links itself into the module state, and
    // AfxTermExtensionModule deletes it at the end of the test.
    new CDynLinkLibrary(module);

    Loader load(LoadPath(), bytes);
    CObject* pObject = load.ar.ReadObject(RUNTIME_CLASS(CAfxSampleXY));
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->GetRuntimeClass(), RUNTIME_CLASS(CAfxSampleXY));
    EXPECT_EQ(static_cast<CAfxSampleXY*>(pObject)->m_nTag, 77);
    delete pObject;
    AfxTermExtensionModule(module);
}

TEST_F(AfxArchiveTest, MalformedObjectsAreRefused)
{
    // Puts a valid CAfxPoint record before the given body, so that a case can spoil the body
    // alone.
    auto point = [](std::vector<uint8_t> body) {
        std::vector<uint8_t> out;
        PutNewClass(out, 7, "CAfxPoint");
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    auto withTail = [](std::vector<uint8_t> head, std::vector<uint8_t> tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<uint8_t> goodBody = {1, 0, 0, 0, 2, 0, 0, 0};
    std::vector<uint8_t> unknown;
    PutNewClass(unknown, 7, "CAfxNoSuchClass");
    // Differs from the registered class in the schema alone, 8 against 7.
    std::vector<uint8_t> otherSchema;
    PutNewClass(otherSchema, 8, "CAfxPoint");
    std::vector<uint8_t> notSerializable;
    PutNewClass(notSerializable, 0xFFFF, "CObject");
    // The name's length is 10 and its last byte is a NUL. Compared as a C string it would equal
    // "CAfxPoint", so the case shows that the full length counts.
    std::vector<uint8_t> nulInName = {0xFF, 0xFF, 7, 0, 10, 0};
    const char* padded = "CAfxPoint\0";
    // The literal holds the written NUL and its own terminator, eleven bytes, so copying ten stays
    // inside it.
    nulInName.insert(nulInName.end(), padded, padded + 10);
    // Some cases follow a good point, which then stays loaded.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // NULL accepts whatever class the stream names.
        const CRuntimeClass* pRequested;
        int cause;
        // With a good point first, its class has index 1 and the point index 2. Tag 0x0001 then
        // uses a class as an object, and 0x8002 an object as a class.
        bool bGoodPointFirst = false;
    } cases[] = {
        {"unknown class", unknown, NULL, CArchiveException::badClass},
        {"a NUL in the name", nulInName, NULL, CArchiveException::badClass},
        {"another schema", otherSchema, NULL, CArchiveException::badSchema},
        {"not the requested class", point(goodBody), RUNTIME_CLASS(CAfxBox), CArchiveException::badClass},
        {"class index never seen", {0x05, 0x80}, NULL, CArchiveException::badIndex},
        {"class index 0", {0x00, 0x80}, NULL, CArchiveException::badIndex},
        {"object index never seen", {0x09, 0x00}, NULL, CArchiveException::badIndex},
        {"big object index never seen", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, NULL, CArchiveException::badIndex},
        {"a class index used as an object", withTail(point(goodBody), {0x01, 0x00}), NULL, CArchiveException::badIndex,
         true},
        {"an object index used as a class", withTail(point(goodBody), {0x02, 0x80}), NULL, CArchiveException::badIndex,
         true},
        {"a known object of the wrong class", withTail(point(goodBody), {0x02, 0x00}), RUNTIME_CLASS(CAfxBox),
         CArchiveException::badClass, true},
        {"a class that cannot be created", notSerializable, NULL, CArchiveException::badClass},
        {"cut in the tag", {0xFF}, NULL, CArchiveException::endOfFile},
        {"cut in the name", std::vector<uint8_t>(unknown.begin(), unknown.end() - 3), NULL,
         CArchiveException::endOfFile},
        {"cut in the body", point({1, 0, 0, 0, 2}), NULL, CArchiveException::endOfFile},
        {"no body", point({}), NULL, CArchiveException::endOfFile},
        {"empty", {}, NULL, CArchiveException::endOfFile},
        {"a body that fails", point({0x9D, 0xFF, 0xFF, 0xFF}), NULL, CArchiveException::generic},
    };
    // Registered so that the name "CObject" is found, and its case does not end as just another
    // unknown class.
    AfxClassInit(&CObject::classCObject);
    for (const auto& c : cases) {
        Loader load(LoadPath(), c.bytes);
        // Read outside the checked call, so that a failure here is not taken for the expected one.
        CObject* pGood = c.bGoodPointFirst ? load.ar.ReadObject(NULL) : NULL;
        EXPECT_EQ(ArchiveExceptionCause([&] { load.ar.ReadObject(c.pRequested); }), c.cause) << c.name;
        // Deleting NULL does nothing in the other cases. After this, a count above zero means that
        // the refused load left a point behind.
        delete pGood;
        EXPECT_EQ(g_nLivePoints, 0) << c.name << ": nothing half-loaded is left behind";
    }
    // TearDown does not clear this class's link, so the test does it.
    CObject::classCObject.m_pNextClass = NULL;
}

TEST_F(AfxArchiveTest, ObjectsThatCannotBeLoadedAgainAreNotStored)
{
    CAfxUnstorable unstorable;
    // The exception leaves through Stored, and the outer call reads its cause.
    EXPECT_EQ(ArchiveExceptionCause([&] { Stored([&](CArchive& ar) { ar << &unstorable; }); }),
              CArchiveException::badClass);
}

TEST_F(AfxArchiveTest, ExhaustedMemoryWhileLoadingLeavesNothing)
{
    CAfxPoint point(3, 4);
    const std::vector<uint8_t> bytes = Stored([&](CArchive& ar) { ar << &point; });
    // Each allocation of the load fails in turn: the name's, the object's.
    for (unsigned nth = 1; nth <= 2; ++nth) {
        // Built before the fault is armed, so that setting up the file and the archive cannot use
        // up the failure meant for the load.
        Loader load(LoadPath(), bytes);
        zoq::fault::Arm("Allocate", nth);
        bool bOutOfMemory = false;
        try {
            // Should the load succeed after all, the object is deleted at once and the flag stays
            // false.
            delete load.ar.ReadObject(NULL);
        } catch (CException* e) {
            // Caught by the base class, so an exception of another kind is also deleted and shows
            // up as a failed expectation.
            bOutOfMemory = e->IsKindOf(RUNTIME_CLASS(CMemoryException));
            e->Delete();
        }
        zoq::fault::Reset();
        EXPECT_TRUE(bOutOfMemory) << nth;
        // One and not zero, because the stored original is still alive.
        EXPECT_EQ(g_nLivePoints, 1) << nth;
    }
}

// Cuts the characters off the end and leaves the prefix. The bytes must number at least nLength,
// which the caller asserts first.
std::vector<uint8_t> StringPrefix(const std::vector<uint8_t>& bytes, size_t nLength)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(nLength));
}

TEST_F(AfxArchiveTest, StringsCarryTheirLengthPrefix)
{
    // Lengths on both sides of each change of form. Up to 254 one byte is enough; 255 to 0xFFFD
    // take FF and 16 bits; from 0xFFFE on, FF FF FF and 32 bits follow. 70000 is 0x11170, stored
    // as 70 11 01 00.
    struct {
        int nLength;
        std::vector<uint8_t> prefix;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        CString text;
        for (int i = 0; i < c.nLength; ++i)
            text += static_cast<char>('a' + i % 26);
        // The extra byte behind the string shows on loading that exactly the string's own bytes
        // were consumed.
        const std::vector<uint8_t> bytes = Stored([&](CArchive& ar) { ar << text << (BYTE)0x5A; });
        ASSERT_EQ(bytes.size(), c.prefix.size() + static_cast<size_t>(c.nLength) + 1) << c.nLength;
        EXPECT_EQ(StringPrefix(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), c.nLength), c.prefix) << c.nLength;

        Loader load(LoadPath(), bytes);
        // Starts with text in it, so the case of length 0 proves that loading replaces the old
        // content.
        CString back("stale");
        BYTE by;
        load.ar >> back >> by;
        EXPECT_EQ(back, text) << c.nLength;
        EXPECT_EQ(back.GetLength(), c.nLength);
        EXPECT_EQ(by, 0x5A);
    }
}

TEST_F(AfxArchiveTest, AStringLongerThanTheFileIsRefusedUntouched)
{
    // The lengths claimed are 5 with two characters present, 0x1000 with one, and 0x7FFFFFFF with
    // none; in the last case the 16-bit length lacks its second byte.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"byte length", {0x05, 'a', 'b'}},
        {"word length", {0xFF, 0x00, 0x10, 'a'}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"cut prefix", {0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        Loader load(LoadPath(), c.bytes);
        CString text("kept");
        EXPECT_EQ(ArchiveExceptionCause([&] { load.ar >> text; }), CArchiveException::endOfFile) << c.name;
        // A refused load must leave the target as it was, not emptied or partly filled.
        EXPECT_STREQ(text, "kept") << c.name;
    }

    // Through a pipe the length cannot be checked first; the end still shows.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Claims 0x40000000 characters and supplies two. GetBytesRemaining gives -1 for a pipe, so the
    // shortage appears only while reading.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 'a', 'b'};
    ASSERT_EQ(::write(fds[1], huge, sizeof huge), static_cast<ssize_t>(sizeof huge));
    ::close(fds[1]);
    CFile pipeEnd;
    pipeEnd.m_hFile = fds[0];
    {
        CArchive ar(&pipeEnd, CArchive::load);
        CString text("kept");
        EXPECT_EQ(ArchiveExceptionCause([&] { ar >> text; }), CArchiveException::endOfFile);
        EXPECT_STREQ(text, "kept");
    }
    pipeEnd.Abort();
}

}  // namespace
