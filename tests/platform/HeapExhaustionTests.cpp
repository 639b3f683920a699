// The services' own bookkeeping on an exhausted heap: GlobalAlloc gives NULL,
// PostMessageA gives FALSE and CreateWindowExA gives NULL, leaving nothing
// behind, instead of letting the standard library's exception out of a call
// that reports failure by its result (a sound driver's thread that posts would
// end the process). The global operator new is replaced in this test program;
// it fails only while the calling thread has armed it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>

#include "afx/MemoryException.h"
#include "afx/Wnd.h"
#include "WindowTestSupport.h"
#include "win/GlobalMemory.h"

namespace {

// Counts down the calling thread's operator new calls; the one that reaches 0
// fails. Negative: unarmed.
thread_local int t_nNewsUntilFailure = -1;

// Out of line, so that the compiler pairs no free with a new.
__attribute__((noinline)) void ReleaseStorage(void* p)
{
    std::free(p);
}

bool ArmedFailureIsDue()
{
    return t_nNewsUntilFailure >= 0 && t_nNewsUntilFailure-- == 0;
}

}  // namespace

void* operator new(size_t nBytes)
{
    void* p = ArmedFailureIsDue() ? nullptr : std::malloc(nBytes != 0 ? nBytes : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Every form of new and delete goes through the pair above, so that no block
// of one allocator is ever given back to another.
void* operator new[](size_t nBytes)
{
    return operator new(nBytes);
}

void* operator new(size_t nBytes, const std::nothrow_t&) noexcept
{
    try {
        return operator new(nBytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t nBytes, const std::nothrow_t& tag) noexcept
{
    return operator new(nBytes, tag);
}

void operator delete(void* p) noexcept
{
    ReleaseStorage(p);
}
void operator delete[](void* p) noexcept
{
    ReleaseStorage(p);
}
void operator delete(void* p, size_t) noexcept
{
    ReleaseStorage(p);
}
void operator delete[](void* p, size_t) noexcept
{
    ReleaseStorage(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    ReleaseStorage(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    ReleaseStorage(p);
}

namespace {

// Runs action with the nth operator new from now (0 = the first) failing.
template <class Action>
auto WithNthNewFailing(int nth, Action action)
{
    struct Disarm {
        ~Disarm() { t_nNewsUntilFailure = -1; }
    } disarm;
    t_nNewsUntilFailure = nth;
    return action();
}

TEST(OsHeapExhaustion, GlobalAllocGivesNullAndKeepsNothing)
{
    GlobalFree(GlobalAlloc(GMEM_FIXED, 1));  // the heap's table exists
    HGLOBAL hMem = WithNthNewFailing(0, [] { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64); });
    EXPECT_EQ(hMem, nullptr);

    hMem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    ASSERT_NE(hMem, nullptr);
    EXPECT_NE(GlobalLock(hMem), nullptr);
    GlobalUnlock(hMem);
    EXPECT_EQ(GlobalFree(hMem), nullptr);
}

// On a thread of its own, so that its queue starts without storage and the
// first post must grow it.
TEST(OsHeapExhaustion, APostThatCannotBeQueuedFailsAndTheNextArrives)
{
    std::thread([] {
        HWND hWnd = ostest::MakeWindow(nullptr);
        ASSERT_NE(hWnd, nullptr);
        const UINT kMessage = WM_USER + 20;
        EXPECT_FALSE(WithNthNewFailing(0, [&] { return PostMessageA(hWnd, kMessage, 1, 0); }));
        EXPECT_TRUE(PostMessageA(hWnd, kMessage, 2, 0));
        MSG msg;
        ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 2u);
        EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
        EXPECT_TRUE(DestroyWindow(hWnd));
    }).join();
}

TEST(OsHeapExhaustion, AWindowThatCannotBeRecordedIsNeverMade)
{
    std::thread([] {
        HWND hParent = ostest::MakeWindow(nullptr);
        ASSERT_NE(hParent, nullptr);
        // Each allocation of the creation fails in turn, until there are no
        // more to fail and the child is made.
        HWND hChild = NULL;
        int nth = 0;
        for (; hChild == NULL; ++nth) {
            ASSERT_LT(nth, 50);
            hChild = WithNthNewFailing(nth, [&] { return ostest::MakeWindow(nullptr, hParent, 7); });
        }
        EXPECT_GT(nth, 1) << "the creation needs the heap";
        EXPECT_EQ(GetParent(hChild), hParent);
        EXPECT_EQ(GetDlgCtrlID(hChild), 7);
        EXPECT_TRUE(DestroyWindow(hParent));
        EXPECT_FALSE(IsWindow(hChild)) << "the parent knew its one child";
    }).join();
}

// The class library's window: a creation that runs out of room fails with
// FALSE or the class library's memory exception, never the standard
// library's, and the object stays usable.
TEST(OsHeapExhaustion, AWindowObjectThatCannotBeAttachedFailsWithTheMemoryException)
{
    std::thread([] {
        auto create = [](CWnd& wnd) { return wnd.CreateEx(0, NULL, "heap", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL); };
        {
            CWnd first;  // the default class exists from now on
            ASSERT_TRUE(create(first));
        }
        CWnd wnd;
        int nMemoryExceptions = 0;
        BOOL bCreated = FALSE;
        for (int nth = 0; !bCreated; ++nth) {
            ASSERT_LT(nth, 50);
            try {
                bCreated = WithNthNewFailing(nth, [&] { return create(wnd); });
            } catch (CMemoryException* e) {
                e->Delete();
                ++nMemoryExceptions;
            }
            if (!bCreated) {
                EXPECT_EQ(wnd.m_hWnd, nullptr) << "allocation " << nth;
            }
        }
        EXPECT_GE(nMemoryExceptions, 1) << "attaching the object needs the heap";
        EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
        EXPECT_TRUE(wnd.DestroyWindow());
    }).join();
}

}  // namespace
