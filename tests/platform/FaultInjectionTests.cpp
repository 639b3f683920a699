// The fault switch refuses a name that no call site checks: such a test
// would pass without anything having failed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "win/FaultInjection.h"
#include "win/GlobalMemory.h"

namespace {

TEST(FaultSwitch, ANameNoCallSiteChecksIsRefusedAtOnce)
{
    zoq::fault::Reset();
    // A misspelt call, another case, a step of a call that has none, nothing.
    for (const char* pszName : {"mmioread", "GLOBALALLOC", "mmioOpen.creat", "mmioRead.read", "", "waveInWrite"}) {
        SCOPED_TRACE(pszName);
        EXPECT_FALSE(zoq::fault::Declared(pszName));
        EXPECT_THROW(zoq::fault::Arm(pszName, 1), std::invalid_argument);
        EXPECT_FALSE(zoq::fault::g_bArmed.load());
    }
}

TEST(FaultSwitch, ADeclaredNameArmsAndTrips)
{
    zoq::fault::Reset();
    for (const char* pszName : {"GlobalAlloc", "mmioCommit.rename", "waveOutWrite", "snd_pcm_delay"})
        EXPECT_TRUE(zoq::fault::Declared(pszName)) << pszName;

    zoq::fault::Arm("GlobalAlloc", 1);
    EXPECT_EQ(nullptr, GlobalAlloc(GMEM_MOVEABLE, 16));
    HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, 16);
    EXPECT_NE(nullptr, hMem);
    GlobalFree(hMem);
    EXPECT_EQ(2u, zoq::fault::Calls("GlobalAlloc"));
    zoq::fault::Reset();
}

// A call site whose name the table lacks could never be armed: an armed run
// that reaches it stops, naming it.
TEST(FaultSwitchDeathTest, ACallSiteMissingFromTheTableStopsAnArmedRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zoq::fault::Reset();
    EXPECT_FALSE(zoq::fault::ShouldFail("mmioTruncate"));
    zoq::fault::Arm("GlobalAlloc", 1);
    EXPECT_DEATH(zoq::fault::ShouldFail("mmioTruncate"), "\"mmioTruncate\" is checked but not declared");
    zoq::fault::Reset();
}

}  // namespace
