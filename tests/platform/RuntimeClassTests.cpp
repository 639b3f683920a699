// Run-time classes, dynamic creation, look-up by name through the module
// state and extension libraries, the class library's exceptions and its one
// allocation path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "afx/Archive.h"
#include "afx/ArchiveException.h"
#include "afx/FileException.h"
#include "afx/Memory.h"
#include "afx/MemoryException.h"
#include "afx/ModuleState.h"
#include "afx/Object.h"
#include "win/FaultInjection.h"

// The test classes have external linkage, as stored classes do.
class CAfxShape : public CObject {
    // The schema given below is 3 here and 5 for CAfxCircle. Keep the two different: the check on
    // CAfxCircle's m_wSchema could not tell its own number from an inherited one if they were
    // equal.
    DECLARE_SERIAL(CAfxShape)
public:
    CAfxShape() = default;
};
IMPLEMENT_SERIAL(CAfxShape, CObject, 3)

class CAfxCircle : public CAfxShape {
    DECLARE_SERIAL(CAfxCircle)
public:
    CAfxCircle() = default;
};
IMPLEMENT_SERIAL(CAfxCircle, CAfxShape, 5)

class CAfxMade : public CObject {
    DECLARE_DYNCREATE(CAfxMade)
public:
    CAfxMade() = default;
};
// Stands between the two other kinds: CreateObject can build it, but IsSerializable is false for
// it. DynamicCreation relies on that combination.
IMPLEMENT_DYNCREATE(CAfxMade, CObject)

class CAfxPlain : public CObject {
    DECLARE_DYNAMIC(CAfxPlain)
public:
    CAfxPlain() = default;
};
// Has run-time type information and nothing more, so IsKindOf works on it while CreateObject gives
// NULL.
IMPLEMENT_DYNAMIC(CAfxPlain, CObject)

namespace {

// Checked when this file is compiled, so a class that became copyable would stop the build rather
// than fail a test run.
static_assert(!std::is_copy_constructible<CAfxShape>::value, "objects are not copyable");
static_assert(!std::is_copy_assignable<CAfxShape>::value, "objects are not assignable");

// Leaves the process-wide module state as it found it.
class AfxModuleStateTest : public ::testing::Test {
protected:
    // Copies the structure by value. That saves the heads of the lists but not the nodes they
    // point to, which is why TearDown also has to clear links inside the class descriptors.
    void SetUp() override { m_saved = *AfxGetModuleState(); }
    void TearDown() override
    {
        // FailedInitialisationGivesTheSavedListsBack arms a fault and leaves the disarming to this
        // call. It also covers a test that an ASSERT ends early.
        zoq::fault::Reset();
        *AfxGetModuleState() = m_saved;
        // The descriptors are static objects shared by the tests here. Putting the old head back
        // drops them from the list, but their own links would still point at former neighbours
        // when the next test enters them. A further class entered by a test of this fixture needs
        // a line here too.
        CAfxShape::classCAfxShape.m_pNextClass = NULL;
        CAfxCircle::classCAfxCircle.m_pNextClass = NULL;
        CAfxMade::classCAfxMade.m_pNextClass = NULL;
    }

    // What a library's raw entry hook does before its static objects are built.
    static void RawEntryHook()
    {
        // Parks the current heads in the Init fields and leaves the active lists empty, so that
        // classes entered afterwards form a list of their own. With CAfxMade at the head,
        // m_pClassInit becomes CAfxMade and m_pClassList NULL; AfxInitExtensionModule later brings
        // CAfxMade back. It must therefore run after the program's classes are entered and before
        // the library's.
        AFX_MODULE_STATE* pState = AfxGetModuleState();
        pState->m_pClassInit = pState->m_pClassList;
        pState->m_pFactoryInit = pState->m_pFactoryList;
        pState->m_pClassList = NULL;
        pState->m_pFactoryList = NULL;
    }

    AFX_MODULE_STATE m_saved{};
};

TEST(AfxRuntime, KindsAndDerivation)
{
    CAfxCircle circle;
    CAfxShape shape;
    // The results are worked out while the table is built and the loop only compares them, so one
    // wrong row does not hide the others.
    struct {
        const char* name;
        BOOL actual;
        BOOL expected;
    } cases[] = {
        {"circle is a circle", circle.IsKindOf(RUNTIME_CLASS(CAfxCircle)), TRUE},
        {"circle is a shape", circle.IsKindOf(RUNTIME_CLASS(CAfxShape)), TRUE},
        {"circle is an object", circle.IsKindOf(RUNTIME_CLASS(CObject)), TRUE},
        {"shape is not a circle", shape.IsKindOf(RUNTIME_CLASS(CAfxCircle)), FALSE},
        {"circle is not a plain", circle.IsKindOf(RUNTIME_CLASS(CAfxPlain)), FALSE},
        {"memory exception is an exception", RUNTIME_CLASS(CMemoryException)->IsDerivedFrom(RUNTIME_CLASS(CException)),
         TRUE},
        {"file exception is not an archive exception",
         RUNTIME_CLASS(CFileException)->IsDerivedFrom(RUNTIME_CLASS(CArchiveException)), FALSE},
        {"shape is serializable", shape.IsSerializable(), TRUE},
        {"a plain object is not", CAfxPlain().IsSerializable(), FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    const CRuntimeClass* pClass = circle.GetRuntimeClass();
    EXPECT_STREQ(pClass->m_lpszClassName, "CAfxCircle");
    EXPECT_EQ(pClass->m_wSchema, 5u);
    EXPECT_EQ(pClass->m_nObjectSize, static_cast<int>(sizeof(CAfxCircle)));
    EXPECT_EQ(pClass->m_pBaseClass, RUNTIME_CLASS(CAfxShape));
    EXPECT_EQ(RUNTIME_CLASS(CObject)->m_wSchema, 0xFFFFu);
    // The root has no base, which ends the chain that starts CAfxCircle, CAfxShape, CObject.
    EXPECT_EQ(RUNTIME_CLASS(CObject)->m_pBaseClass, nullptr);
}

TEST(AfxRuntime, DynamicCreation)
{
    // The caller owns the new object and deletes it through CObject*. The comparison of run-time
    // classes shows that the derived class was built, not merely some CObject.
    CObject* pCircle = RUNTIME_CLASS(CAfxCircle)->CreateObject();
    ASSERT_NE(pCircle, nullptr);
    EXPECT_EQ(pCircle->GetRuntimeClass(), RUNTIME_CLASS(CAfxCircle));
    delete pCircle;

    CObject* pMade = RUNTIME_CLASS(CAfxMade)->CreateObject();
    ASSERT_NE(pMade, nullptr);
    EXPECT_FALSE(pMade->IsSerializable());
    delete pMade;

    // A class that cannot be created dynamically is reported by NULL, not by an exception, so
    // callers have to test the result.
    EXPECT_EQ(RUNTIME_CLASS(CAfxPlain)->CreateObject(), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CException)->CreateObject(), nullptr);
}

TEST_F(AfxModuleStateTest, ClassInitEntersTheCurrentModuleOnce)
{
    // The limit of 1000 ends the count if the list has become a ring; the test then fails on the
    // number instead of running forever.
    auto countClasses = [] {
        int n = 0;
        for (CRuntimeClass* p = AfxGetModuleState()->m_pClassList; p != NULL && n < 1000; p = p->m_pNextClass)
            ++n;
        return n;
    };
    const int nBefore = countClasses();
    // The IMPLEMENT_SERIAL line alone does not enter a class into the module's list. Look-up by
    // name works only after one of the two registrations below.
    EXPECT_EQ(CRuntimeClass::FromName("CAfxShape"), nullptr);
    // Constructing an AFX_CLASSINIT has the same effect as calling AfxClassInit, so both ways are
    // used here.
    AFX_CLASSINIT registerShape(RUNTIME_CLASS(CAfxShape));
    AfxClassInit(RUNTIME_CLASS(CAfxCircle));
    // At this point the list runs CAfxCircle, CAfxShape, then the older classes. Pushing CAfxShape
    // to the front again would make it point to CAfxCircle, which already points to CAfxShape, and
    // the older classes would be lost.
    AfxClassInit(RUNTIME_CLASS(CAfxShape));  // already there: no ring
    EXPECT_EQ(countClasses(), nBefore + 2);
    EXPECT_EQ(CRuntimeClass::FromName("CAfxShape"), RUNTIME_CLASS(CAfxShape));
    EXPECT_EQ(CRuntimeClass::FromName("CAfxCircle"), RUNTIME_CLASS(CAfxCircle));
    // One letter short of a registered name: the whole name has to match, not a prefix.
    EXPECT_EQ(CRuntimeClass::FromName("CAfxCircl"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(NULL), nullptr);
}

TEST_F(AfxModuleStateTest, ExtensionLibraryClassesAreFoundOnlyWhileLinked)
{
    // Entered before RawEntryHook so that it belongs to the parked list, and has to be found again
    // once the library is initialised.
    AfxClassInit(RUNTIME_CLASS(CAfxMade));  // the calling program's own class
    CRuntimeClass* pProgramClasses = AfxGetModuleState()->m_pClassList;

    AFX_EXTENSION_MODULE module = {};
    RawEntryHook();
    AFX_CLASSINIT registerShape(RUNTIME_CLASS(CAfxShape));
    AFX_CLASSINIT registerCircle(RUNTIME_CLASS(CAfxCircle));
    // An arbitrary value that the test only compares, to see that the module structure keeps the
    // handle it was given.
    const HMODULE hModule = reinterpret_cast<HMODULE>(0x1234);
    ASSERT_TRUE(AfxInitExtensionModule(module, hModule));

    EXPECT_TRUE(module.bInitialized);
    EXPECT_EQ(module.hModule, hModule);
    // New classes go to the front, so the one registered last, CAfxCircle, heads the library's
    // list and CAfxShape follows it.
    EXPECT_EQ(module.pFirstSharedClass, RUNTIME_CLASS(CAfxCircle));
    EXPECT_EQ(AfxGetModuleState()->m_pClassList, pProgramClasses);
    EXPECT_EQ(CRuntimeClass::FromName("CAfxMade"), RUNTIME_CLASS(CAfxMade));
    EXPECT_EQ(CRuntimeClass::FromName("CAfxShape"), nullptr) << "not linked yet";

    // The new link puts itself at the head of m_pLibraryList, and only from then on does FromName
    // see the library's classes. The test never deletes the link, and does not touch it again once
    // AfxTermExtensionModule has taken it out.
    CDynLinkLibrary* pLink = new CDynLinkLibrary(module);
    EXPECT_EQ(AfxGetModuleState()->m_pLibraryList, pLink);
    EXPECT_EQ(CRuntimeClass::FromName("CAfxShape"), RUNTIME_CLASS(CAfxShape));
    EXPECT_EQ(CRuntimeClass::FromName("CAfxCircle"), RUNTIME_CLASS(CAfxCircle));

    // Another library's link stays when only this one's go.
    AFX_EXTENSION_MODULE other = {};
    other.bInitialized = TRUE;
    other.hModule = reinterpret_cast<HMODULE>(0x5678);
    CDynLinkLibrary* pOtherLink = new CDynLinkLibrary(other);
    // Links are pushed to the front as well, so the list is now pOtherLink, pLink, then whatever
    // was there before.
    EXPECT_EQ(pOtherLink->m_pNextDLL, pLink);

    AfxTermExtensionModule(module);
    EXPECT_EQ(AfxGetModuleState()->m_pLibraryList, pOtherLink);
    // Taking out a link from the middle has to join its neighbours: pOtherLink now points to what
    // pLink pointed to.
    EXPECT_EQ(pOtherLink->m_pNextDLL, m_saved.m_pLibraryList);
    EXPECT_EQ(CRuntimeClass::FromName("CAfxShape"), nullptr);

    // With TRUE the library list has to end up empty, not just without the links of this module.
    AfxTermExtensionModule(other, TRUE);
    EXPECT_EQ(AfxGetModuleState()->m_pLibraryList, nullptr);
}

TEST_F(AfxModuleStateTest, FailedInitialisationGivesTheSavedListsBack)
{
    AfxClassInit(RUNTIME_CLASS(CAfxMade));
    CRuntimeClass* pProgramClasses = AfxGetModuleState()->m_pClassList;
    AFX_EXTENSION_MODULE module = {};
    RawEntryHook();
    AFX_CLASSINIT registerShape(RUNTIME_CLASS(CAfxShape));
    // Armed only after the registration, so that the failure hits the initialisation while the
    // program's list is still parked and CAfxShape is alone in the active one.
    zoq::fault::Arm("AfxInitExtensionModule", 1);
    EXPECT_FALSE(AfxInitExtensionModule(module, reinterpret_cast<HMODULE>(0x1234)));
    EXPECT_FALSE(module.bInitialized);
    EXPECT_EQ(AfxGetModuleState()->m_pClassList, pProgramClasses);
    // The failed library's class has gone with its list; only the parked classes are back.
    EXPECT_EQ(CRuntimeClass::FromName("CAfxShape"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CAfxMade"), RUNTIME_CLASS(CAfxMade));
}

// Every exception of the class library is caught as CException* and ended
// with Delete.
TEST(AfxException, CaughtAsTheBaseAndDeleted)
{
    struct {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*raise)();
        const CRuntimeClass* pClass;
        const char* message;
    } cases[] = {
        {"file", [] { AfxThrowFileException(CFileException::fileNotFound, ENOENT, "in.wav"); },
         RUNTIME_CLASS(CFileException), "in.wav was not found."},
        {"unnamed file", [] { AfxThrowFileException(CFileException::diskFull); }, RUNTIME_CLASS(CFileException),
         "An unnamed file could not be written: the disk is full."},
        {"archive", [] { AfxThrowArchiveException(CArchiveException::badSchema, "v.dat"); },
         RUNTIME_CLASS(CArchiveException), "The archive v.dat holds an object of an unsupported version."},
        {"memory", [] { AfxThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException), "Out of memory."},
        {"plain", [] { throw new CException; }, RUNTIME_CLASS(CException), ""},
    };
    for (const auto& c : cases) {
        bool bCaught = false;
        try {
            c.raise();
        } catch (CException* e) {
            bCaught = true;
            EXPECT_EQ(e->GetRuntimeClass(), c.pClass) << c.name;
            // Both outputs start with values no row expects. That way the "plain" row proves that
            // the buffer is emptied even when there is no text, and each row that the help number
            // is set to 0.
            char szMessage[128] = "untouched";
            UINT nHelp = 99;
            const BOOL bHasText = e->GetErrorMessage(szMessage, sizeof szMessage, &nHelp);
            // The return value tells whether there is any text, so it is FALSE just for the row
            // with an empty message.
            EXPECT_EQ(bHasText, *c.message != '\0') << c.name;
            EXPECT_STREQ(szMessage, c.message) << c.name;
            EXPECT_EQ(nHelp, 0u) << c.name;
            // Comes after the last use of e, since Delete may free the object. It is used in place
            // of the delete operator because the memory exception must survive it.
            e->Delete();
        }
        // Catches a raise function that returns normally, which would otherwise skip the checks in
        // the handler unnoticed.
        EXPECT_TRUE(bCaught) << c.name;
    }
}

TEST(AfxException, MessagesAreCutToTheBuffer)
{
    // A local object, ended by its scope and not by Delete.
    CFileException e(CFileException::fileNotFound, ENOENT, "in.wav");
    // Five bytes hold four characters and the terminator, so "in.wav was not found." is cut to
    // "in.w". A size of 0 leaves no room even for the terminator and gives FALSE.
    char szShort[5];
    EXPECT_TRUE(e.GetErrorMessage(szShort, sizeof szShort));
    EXPECT_STREQ(szShort, "in.w");
    EXPECT_FALSE(e.GetErrorMessage(szShort, 0));
}

TEST(AfxException, FileCausesFromSystemErrors)
{
    // Several system errors share one cause, such as EACCES, EISDIR and EROFS. EPROTO has no cause
    // of its own here and falls to generic.
    struct {
        int nError;
        int cause;
    } cases[] = {
        {0, CFileException::none},
        {ENOENT, CFileException::fileNotFound},
        {ENOTDIR, CFileException::badPath},
        {ENAMETOOLONG, CFileException::badPath},
        {EMFILE, CFileException::tooManyOpenFiles},
        {EACCES, CFileException::accessDenied},
        {EISDIR, CFileException::accessDenied},
        {EROFS, CFileException::accessDenied},
        {EBADF, CFileException::invalidFile},
        {ESPIPE, CFileException::badSeek},
        {EIO, CFileException::hardIO},
        {ENOSPC, CFileException::diskFull},
        {EDQUOT, CFileException::diskFull},
        {ETXTBSY, CFileException::sharingViolation},
        {ENOLCK, CFileException::lockViolation},
        {EPROTO, CFileException::generic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileException::OsErrorToException(c.nError), c.cause) << std::strerror(c.nError);
}

TEST(AfxException, OutOfMemoryIsOnePreallocatedObject)
{
    CException* pFirst = NULL;
    CException* pSecond = NULL;
    try {
        AfxThrowMemoryException();
    } catch (CMemoryException* e) {
        pFirst = e;
        // This flag is what makes Delete leave the object alone.
        EXPECT_FALSE(e->m_bAutoDelete);
        e->Delete();  // must leave it alive for the next report
    }
    try {
        AfxThrowMemoryException();
    } catch (CException* e) {
        pSecond = e;
        e->Delete();
    }
    EXPECT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst, pSecond);
    // Reads the object after Delete has been called on it twice, which is valid only because it is
    // never freed.
    EXPECT_TRUE(pSecond->IsKindOf(RUNTIME_CLASS(CMemoryException)));
}

// An allocation that fails, from any of the class library's paths, throws
// the memory exception.
TEST(AfxMemory, FailedAllocationsThrowTheMemoryException)
{
    struct {
        const char* name;
        // True where the allocation would normally succeed and has to be made to fail. The last
        // two rows fail by their size alone.
        bool bArm;
        void (*allocate)();
    } cases[] = {
        {"new of an object", true, [] { delete new CAfxShape; }},
        {"dynamic creation", true, [] { delete RUNTIME_CLASS(CAfxCircle)->CreateObject(); }},
        {"AfxAllocMemory", true, [] { AfxFreeMemory(AfxAllocMemory(16)); }},
        {"a new exception", true, [] { AfxThrowFileException(CFileException::generic); }},
        {"an array whose size overflows", false, [] { AfxDeleteArray(AfxNewArray<double>(SIZE_MAX / 4)); }},
        {"more than any object can be", false, [] { AfxFreeMemory(AfxAllocMemory(SIZE_MAX - 8)); }},
    };
    for (const auto& c : cases) {
        // In the row "a new exception" the fault hits the allocation of the file exception itself,
        // so the memory exception arrives in its place.
        if (c.bArm)
            zoq::fault::Arm("Allocate", 1);
        bool bOutOfMemory = false;
        try {
            c.allocate();
        } catch (CException* e) {
            bOutOfMemory = e->IsKindOf(RUNTIME_CLASS(CMemoryException));
            e->Delete();
        }
        // Run for each row, so that a fault a row did not use up cannot reach the next one.
        // bOutOfMemory is still false if nothing was thrown.
        zoq::fault::Reset();
        EXPECT_TRUE(bOutOfMemory) << c.name;
    }
}

TEST(AfxMemory, AllocationsSucceedWhenUnarmed)
{
    // A request for no bytes still gives a pointer that is not NULL and has to be freed.
    void* p = AfxAllocMemory(0);
    EXPECT_NE(p, nullptr);
    AfxFreeMemory(p);
    // Freeing NULL is allowed and does nothing.
    AfxFreeMemory(NULL);
    int* pArray = AfxNewArray<int>(1000);
    // Writes the last of the 1000 elements, which shows that the count is in elements and not in
    // bytes.
    pArray[999] = 7;
    EXPECT_EQ(pArray[999], 7);
    AfxDeleteArray(pArray);
}

}  // namespace
