// Loading and unloading the component library: the order in which its entry
// builds and destroys the process-wide objects, a load that the entry
// refuses, and the loader's own bookkeeping.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "LibraryTestSupport.h"
#include "afx/ModuleState.h"
#include "library/ZOQAin32.h"
#include "win/EntryTrace.h"
#include "win/FaultInjection.h"
#include "win/Library.h"

using zoqtest::kLoadTrace;
using zoqtest::kUnloadTrace;

namespace {

// A class of the calling program's own, registered in its module state.
CRuntimeClass g_programClass = {"CProgramClass", 0, 0xFFFF, NULL, NULL, NULL};

// Returns the subjects of the trace lines that end in suffix, in trace order. With suffix "
// built", the line "m_WaveFile built" gives "m_WaveFile" and "m_WaveFile destroyed" is passed
// over.
std::vector<std::string> Lines(const std::vector<std::string>& trace, const std::string& suffix)
{
    std::vector<std::string> picked;
    for (const std::string& line : trace) {
        // The size test comes first because the subtraction after it is unsigned and would wrap on
        // a line shorter than the suffix.
        if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            picked.push_back(line.substr(0, line.size() - suffix.size()));
    }
    return picked;
}

class LibraryLoad : public ::testing::Test {
protected:
    // Puts the program's class in the module state before the test body loads anything;
    // ExpectProgramListsBack later looks for it at the head of the list.
    void SetUp() override { AfxClassInit(&g_programClass); }
    // Disarms a fault that is still waiting, for instance when an ASSERT ended the test before its
    // call was reached.
    void TearDown() override { zoq::fault::Reset(); }

    // The program's own lists are back in place, and nothing is left saved.
    void ExpectProgramListsBack()
    {
        // The entry sets the program's lists aside while the library registers its own classes, so
        // this holds after failed loads as well as good ones.
        AFX_MODULE_STATE* pState = AfxGetModuleState();
        EXPECT_EQ(pState->m_pClassList, &g_programClass);
        EXPECT_EQ(pState->m_pClassInit, nullptr);
        EXPECT_EQ(pState->m_pFactoryInit, nullptr);
    }

    // Declared before m_trace, so the recorder is taken off the trace hook before the copied
    // file's directory goes.
    zoqtest::LibraryCopy m_copy;
    zoqtest::EntryTraceRecorder m_trace;
};

TEST_F(LibraryLoad, LoadBuildsTheObjectsInOrderAndUnloadDestroysThemInReverse)
{
    HMODULE hLib = LoadLibraryA(m_copy.Path().c_str());
    ASSERT_NE(hLib, nullptr);
    // Take empties the recorder, so each comparison covers just the events since the one before.
    // ClassesSeenAtBuild is not emptied, which is why it is checked here, before the second load
    // adds its own entries.
    EXPECT_EQ(m_trace.Take(), kLoadTrace);
    // The hook emptied the program's list, so each object saw the library's
    // class list holding the vector's class alone, already registered.
    EXPECT_EQ(m_trace.ClassesSeenAtBuild(),
              (std::vector<std::string>{"m_WaveAudio: CFloatVector", "m_WaveFile: CFloatVector",
                                        "m_TimitFile: CFloatVector"}));
    ExpectProgramListsBack();

    EXPECT_TRUE(FreeLibrary(hLib));
    EXPECT_EQ(m_trace.Take(), kUnloadTrace);
    // Anything this call wrongly ran would still be in the recorder and would spoil the exact
    // comparison after the next load.
    EXPECT_FALSE(FreeLibrary(hLib)) << "the handle is spent";
    ExpectProgramListsBack();

    hLib = LoadLibraryA(m_copy.Path().c_str());
    ASSERT_NE(hLib, nullptr);
    EXPECT_EQ(m_trace.Take(), kLoadTrace) << "a library loaded again is built again";
    EXPECT_TRUE(FreeLibrary(hLib));
    EXPECT_EQ(m_trace.Take(), kUnloadTrace);
}

TEST_F(LibraryLoad, ARefusedExtensionModuleFailsTheLoadAndDestroysTheObjectsNewestFirst)
{
    // The first call to the named function fails and that spends the fault, so the second load
    // below succeeds without a Reset.
    zoq::fault::Arm("AfxInitExtensionModule", 1);
    EXPECT_EQ(LoadLibraryA(m_copy.Path().c_str()), nullptr);
    // No "extension module terminated" line appears: the module was refused, so there is nothing
    // to terminate, and the entry undoes just the three objects it had built.
    EXPECT_EQ(m_trace.Take(),
              (std::vector<std::string>{"module state saved", "CFloatVector registered", "m_WaveAudio built",
                                        "m_WaveFile built", "m_TimitFile built", "extension module refused",
                                        "m_TimitFile destroyed", "m_WaveFile destroyed", "m_WaveAudio destroyed"}));
    ExpectProgramListsBack();

    // Nothing of the refused load stays behind: the next one starts afresh.
    HMODULE hLib = LoadLibraryA(m_copy.Path().c_str());
    ASSERT_NE(hLib, nullptr);
    EXPECT_EQ(m_trace.Take(), kLoadTrace);
    EXPECT_TRUE(FreeLibrary(hLib));
    EXPECT_EQ(m_trace.Take(), kUnloadTrace);
}

// Fails allocation 1, then 2, and so on, one per load. Once nth is past the last allocation that a
// load makes, the fault does not fire, the load succeeds and the loop ends.
TEST_F(LibraryLoad, EveryFailedAllocationWhileBuildingFailsTheLoadCleanly)
{
    const std::vector<std::string> kObjects = {"m_WaveAudio", "m_WaveFile", "m_TimitFile"};
    for (unsigned nth = 1;; ++nth) {
        // Bounds the loop in case the load keeps failing for some other reason.
        ASSERT_LT(nth, 50u);
        zoq::fault::Arm("Allocate", nth);
        HMODULE hLib = LoadLibraryA(m_copy.Path().c_str());
        // On the last pass the fault is still armed, so it is disarmed before other code can
        // allocate and trip over it.
        zoq::fault::Reset();
        std::vector<std::string> trace = m_trace.Take();
        ExpectProgramListsBack();
        if (hLib != NULL) {
            // A load that reports success must have the whole trace; a swallowed allocation
            // failure would show as a missing line.
            EXPECT_EQ(trace, kLoadTrace) << "allocation " << nth;
            EXPECT_TRUE(FreeLibrary(hLib));
            EXPECT_EQ(m_trace.Take(), kUnloadTrace);
            break;
        }
        std::vector<std::string> built = Lines(trace, " built");
        std::vector<std::string> destroyed = Lines(trace, " destroyed");
        // Has to stop the test here, because the three-iterator std::equal below reads as many
        // elements of kObjects as built holds.
        ASSERT_LE(built.size(), kObjects.size());
        EXPECT_TRUE(std::equal(built.begin(), built.end(), kObjects.begin())) << "allocation " << nth;
        // If m_WaveAudio and m_WaveFile were built before the failure, destroyed must be
        // m_WaveFile, m_WaveAudio. A failure before the first object leaves both lists empty,
        // which also passes.
        EXPECT_EQ(destroyed, std::vector<std::string>(built.rbegin(), built.rend())) << "allocation " << nth;
    }
}

TEST_F(LibraryLoad, LoadingAgainOnlyCountsAndTheLastFreeUnloads)
{
    HMODULE hFirst = LoadLibraryA(m_copy.Path().c_str());
    HMODULE hSecond = LoadLibraryA(m_copy.Path().c_str());
    ASSERT_NE(hFirst, nullptr);
    EXPECT_EQ(hSecond, hFirst);
    // Taken after both loads, so one kLoadTrace shows that the second ran no entry.
    EXPECT_EQ(m_trace.Take(), kLoadTrace);
    EXPECT_TRUE(FreeLibrary(hSecond));
    EXPECT_TRUE(m_trace.Take().empty());
    EXPECT_TRUE(FreeLibrary(hFirst));
    EXPECT_EQ(m_trace.Take(), kUnloadTrace);
}

TEST_F(LibraryLoad, TheLinkedLibraryIsCountedNeverBuiltAgain)
{
    HMODULE hLib = LoadLibraryA(zoqtest::BuiltLibraryPath().c_str());
    ASSERT_NE(hLib, nullptr);
    // Equal addresses show that the handle stands for the image this program is linked to and not
    // for a second mapping of the file.
    EXPECT_EQ(GetProcAddress(hLib, "ZOQAin_InitExtDll"), reinterpret_cast<FARPROC>(&ZOQAin_InitExtDll));
    EXPECT_TRUE(FreeLibrary(hLib));
    // The linked library's entry ran at program start, before the fixture's recorder existed, so
    // an empty trace means that neither the load nor the free ran it again.
    EXPECT_TRUE(m_trace.Take().empty()) << "this program's own copy stays as it is";
}

TEST_F(LibraryLoad, BadRequestsFail)
{
    const std::string missing = m_copy.Path() + ".missing";
    EXPECT_EQ(LoadLibraryA(missing.c_str()), nullptr);
    EXPECT_EQ(LoadLibraryA(NULL), nullptr);
    // The path is good this time, so the armed fault alone makes the load fail; the same path
    // loads below once the fault is spent.
    zoq::fault::Arm("LoadLibraryA", 1);
    EXPECT_EQ(LoadLibraryA(m_copy.Path().c_str()), nullptr);
    EXPECT_TRUE(m_trace.Take().empty()) << "a failed load runs no entry";

    HMODULE hLib = LoadLibraryA(m_copy.Path().c_str());
    ASSERT_NE(hLib, nullptr);
    EXPECT_NE(GetProcAddress(hLib, "ZOQAin_InitExtDll"), nullptr);
    EXPECT_EQ(GetProcAddress(hLib, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetProcAddress(hLib, NULL), nullptr);
    // Win32 callers ask for an export by ordinal by passing a small integer in place of the name
    // pointer, so this value must not be read as a string.
    EXPECT_EQ(GetProcAddress(hLib, reinterpret_cast<LPCSTR>(1)), nullptr) << "no exports by ordinal";
    EXPECT_EQ(GetProcAddress(NULL, "ZOQAin_InitExtDll"), nullptr);
    EXPECT_FALSE(FreeLibrary(NULL));
    EXPECT_TRUE(FreeLibrary(hLib));

    // Handles that name no library: one freed for the last time, one made up.
    EXPECT_EQ(GetProcAddress(hLib, "ZOQAin_InitExtDll"), nullptr);
    // A local's address is a valid non-null pointer that belongs to no library, so it has to be
    // turned down by looking it up.
    int nNotALibrary = 0;
    const HMODULE hMadeUp = reinterpret_cast<HMODULE>(&nNotALibrary);
    EXPECT_EQ(GetProcAddress(hMadeUp, "ZOQAin_InitExtDll"), nullptr);
    EXPECT_FALSE(FreeLibrary(hMadeUp));
}

// A program that links the library is mapped by the system without
// LoadLibraryA; a plain dlopen stands in for that here.
TEST_F(LibraryLoad, ALibraryMappedByTheSystemRunsItsEntryThereAndThen)
{
    void* pHandle = dlopen(m_copy.Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pHandle, nullptr) << dlerror();
    // The entry runs inside dlopen, so its trace is complete by the time the handle comes back.
    EXPECT_EQ(m_trace.Take(), kLoadTrace);
    ExpectProgramListsBack();
    EXPECT_EQ(dlclose(pHandle), 0);
    EXPECT_EQ(m_trace.Take(), kUnloadTrace);
}

// A sink for the exit tests, whose statements run in a child process: lines recorded in the
// child's memory would be lost to the parent, while its stderr is what the pattern is matched
// against.
void PrintEntryEvent(const char* pszSubject, const char* pszEvent)
{
    std::fprintf(stderr, "[%s %s]\n", pszSubject, pszEvent);
}

TEST_F(LibraryLoad, ALibraryMappedByTheSystemWhoseEntryRefusesEndsTheProgram)
{
    // The dlopen must not return, since a statement that runs to its end without exiting fails the
    // test. The fault and the sink are set in the child alone, so the parent keeps its recorder.
    EXPECT_EXIT(
        {
            zoq::fault::Arm("AfxInitExtensionModule", 1);
            zoq::trace::g_pfnEntrySink.store(&PrintEntryEvent);
            dlopen(m_copy.Path().c_str(), RTLD_NOW | RTLD_LOCAL);
        },
        ::testing::ExitedWithCode(127),
        "m_TimitFile destroyed.*m_WaveFile destroyed.*m_WaveAudio destroyed.*initialisation failed");
}

// The loaded copy detaches first, then this program's linked one.
TEST_F(LibraryLoad, LibrariesStillThereAtExitAreUnloadedNewestFirst)
{
    // The copy is deliberately not freed before std::exit, which leaves the unloading to the exit
    // handling. A failed load skips the exit and so fails the test. The {2} asks for the full
    // teardown sequence twice, once for the copy and once for the linked library.
    EXPECT_EXIT(
        {
            zoq::trace::g_pfnEntrySink.store(&PrintEntryEvent);
            if (LoadLibraryA(m_copy.Path().c_str()) != NULL)
                std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "(extension module terminated.*m_TimitFile destroyed.*m_WaveFile destroyed.*m_WaveAudio destroyed.*){2}");
}

}  // namespace
