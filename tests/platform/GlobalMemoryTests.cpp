/*
 * Exercises the global memory calls through their handles: a block is allocated, locked to get its
 * address, unlocked and freed. The tests cover zero filling, lock counting, handles that are no
 * longer or never were valid, and failures armed through the fault points. Those points are shared
 * state, so the fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "win/FaultInjection.h"
#include "win/GlobalMemory.h"

namespace {

class OsGlobalMemory : public ::testing::Test {
protected:
    // Runs even when an assertion ends the test early, so an armed fault cannot reach the next
    // test.
    void TearDown() override { zoq::fault::Reset(); }
};

bool AllZero(const void* p, size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    return std::all_of(b, b + n, [](unsigned char c) { return c == 0; });
}

TEST_F(OsGlobalMemory, ZeroInitFillsWithZeros)
{
    const UINT flagSets[] = {GHND, GMEM_SHARE | GMEM_MOVEABLE | GMEM_ZEROINIT, GPTR};
    for (UINT uFlags : flagSets) {
        // Dirty the heap first, so that zeros are not there by chance.
        for (int i = 0; i < 4; ++i) {
            HGLOBAL hDirty = GlobalAlloc(GMEM_MOVEABLE, 4096);
            memset(GlobalLock(hDirty), 0xAB, 4096);
            GlobalUnlock(hDirty);
            GlobalFree(hDirty);
        }
        // Same size as the dirtied blocks, so the heap is likely to hand back their 0xAB bytes
        // unless the call clears them.
        HGLOBAL hMem = GlobalAlloc(uFlags, 4096);
        ASSERT_NE(hMem, nullptr) << uFlags;
        EXPECT_EQ(GlobalSize(hMem), 4096u);
        void* p = GlobalLock(hMem);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllZero(p, 4096)) << uFlags;
        GlobalUnlock(hMem);
        EXPECT_EQ(GlobalFree(hMem), nullptr);
    }
}

TEST_F(OsGlobalMemory, LocksCountAndTheAddressStays)
{
    HGLOBAL hMem = GlobalAlloc(GHND, 18);
    void* p1 = GlobalLock(hMem);
    void* p2 = GlobalLock(hMem);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1, p2);
    EXPECT_NE(static_cast<void*>(hMem), p1) << "a movable block's handle is not its address";
    // Two locks: the first unlock leaves one and gives TRUE, the second leaves none and gives
    // FALSE, and a third has nothing to undo.
    EXPECT_TRUE(GlobalUnlock(hMem)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(hMem));
    EXPECT_FALSE(GlobalUnlock(hMem)) << "not locked at all";
    EXPECT_EQ(GlobalLock(hMem), p1);
    EXPECT_EQ(GlobalFree(hMem), nullptr) << "a locked block is freed too";
}

TEST_F(OsGlobalMemory, BadHandlesAreRefusedWithoutHarm)
{
    HGLOBAL hFreed = GlobalAlloc(GHND, 32);
    ASSERT_EQ(GlobalFree(hFreed), nullptr);
    int nOnStack = 0;
    // The last two were never handles, and 0x1234 is not an address to read from, so a handle must
    // be recognised without following it.
    const HGLOBAL bad[] = {hFreed, nullptr, &nOnStack, reinterpret_cast<HGLOBAL>(0x1234)};
    for (HGLOBAL h : bad) {
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalSize(h), 0u);
        // GlobalFree reports failure by returning the handle it was given, and success by
        // returning null.
        EXPECT_EQ(GlobalFree(h), h);
    }
    HGLOBAL hNew = GlobalAlloc(GHND, 32);
    EXPECT_NE(hNew, hFreed) << "movable handles are not reused";
    GlobalFree(hNew);
}

TEST_F(OsGlobalMemory, FaultPointsGiveNull)
{
    // The number says which call fails: with 2 the first allocation passes and the second gives
    // null.
    zoq::fault::Arm("GlobalAlloc", 2);
    HGLOBAL hFirst = GlobalAlloc(GHND, 8);
    EXPECT_NE(hFirst, nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, 8), nullptr);

    zoq::fault::Arm("GlobalLock", 1);
    EXPECT_EQ(GlobalLock(hFirst), nullptr);
    EXPECT_FALSE(GlobalUnlock(hFirst)) << "a failed lock counts nothing";
    // The fault is used up by one failure, so this lock works. It is still held when the block is
    // freed.
    EXPECT_NE(GlobalLock(hFirst), nullptr);
    EXPECT_EQ(GlobalFree(hFirst), nullptr);
}

}  // namespace
