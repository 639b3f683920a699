/*
 * Exercises Win32-style windows, message queues, timers and console control events on a POSIX
 * host. A typical test makes a window whose Handler lambda records what reaches it, posts or sends
 * messages, and pumps the queue on the test thread, which owns the window and so has to take its
 * messages. Helper threads post, send or destroy from outside to show what crosses a thread
 * boundary and what does not. The window tests run on one thread and share its queue, so the
 * fixture empties that queue after a test. The console test stands apart and passes its results
 * through globals, as its callback takes no context.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "afx/Exception.h"
#include "WindowTestSupport.h"
#include "win/FaultInjection.h"

using ostest::Handler;
using ostest::MakeWindow;

namespace {

// Both numbers lie above WM_USER, in the range Win32 leaves to programs, so the system's own
// messages cannot be mistaken for them.
constexpr UINT WM_TEST = WM_USER + 10;
constexpr UINT WM_DONE = WM_USER + 11;

// Takes messages with GetMessageA and dispatches them until WM_DONE arrives.
void RunUntilDone()
{
    MSG msg;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
    // both.
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        // The end marker is consumed here without being dispatched, so the window procedure does
        // not see it.
        if (msg.message == WM_DONE)
            return;
        DispatchMessageA(&msg);
    }
}

// Builds a message that has passed through no queue, so that a test can hand DispatchMessageA a
// window and parameters of its own choice. The remaining fields are zero.
MSG MakeMsgForTest(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = nMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return msg;
}

class OsWindowSystem : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A fault that was armed but not reached would otherwise fail a call in a later test.
        zoq::fault::Reset();
        MSG msg;
        // A NULL window and a zero range match window messages, thread messages and a pending quit
        // alike. PeekMessageA does not block, so the loop ends once nothing is left for the next
        // test to trip over.
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        }
    }
};

// wParam names the sender and lParam the position of the post within that sender. Order is checked
// per sender, because how the four interleave is up to the scheduler.
TEST_F(OsWindowSystem, PostsFromSeveralThreadsAllArriveInOrderPerSender)
{
    constexpr int kSenders = 4;
    constexpr int kPerSender = 2000;
    // Filled by the window procedure, which runs on the pumping thread, so it needs no lock
    // although four threads post.
    std::vector<std::vector<LPARAM>> received(kSenders);
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TEST)
            received.at(w).push_back(l);
        return DefWindowProcA(h, m, w, l);
    };
    HWND hWnd = MakeWindow(&handler);
    ASSERT_NE(hWnd, nullptr);

    // The senders count failures here instead of asserting, so one refused post does not stop the
    // run; it is atomic because they may do so at the same time.
    std::atomic<int> nFailedPosts{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i)
                if (!PostMessageA(hWnd, WM_TEST, s, i))
                    ++nFailedPosts;
        });
    // The owner pumps while the senders post; the last message is posted only
    // after every sender has finished, so it arrives after all of theirs.
    std::thread finisher([&] {
        for (auto& t : senders)
            t.join();
        PostMessageA(hWnd, WM_DONE, 0, 0);
    });
    // The pump has to run on this thread because the window was made here.
    RunUntilDone();
    finisher.join();

    EXPECT_EQ(nFailedPosts.load(), 0);
    for (int s = 0; s < kSenders; ++s) {
        // Asserting the size first keeps the indexing below in range when messages were lost.
        ASSERT_EQ(received[s].size(), static_cast<size_t>(kPerSender)) << "sender " << s;
        for (int i = 0; i < kPerSender; ++i)
            ASSERT_EQ(received[s][i], i) << "sender " << s;
    }
    EXPECT_TRUE(DestroyWindow(hWnd));
}

// The owner's posts to its own queue take no lock, other threads' posts do;
// a loop still sees every post that happened before another first. The owner
// posts to its window and to itself while three threads post to both, each
// kept within a post or two of the others so that the posts interleave, and
// each post notes what its thread had seen of the others' posts when it was
// made: when a message is taken, every post it saw must have been taken.
TEST_F(OsWindowSystem, OwnAndOtherThreadsPostsKeepTheOrderInWhichTheyHappened)
{
    constexpr int kForeign = 3;
    constexpr int kPosts = 3000;
    const DWORD dwOwner = GetCurrentThreadId();
    // Counts of finished posts. A count is stored with release after the post and loaded with
    // acquire by the others, so a thread that reads 5 knows that posts 0 to 4 happened before
    // whatever it does next.
    std::atomic<int> nOwnPublished{0};
    // Indexed by sender number from 1 to 3; slot 0 stands for the owner, whose count is
    // nOwnPublished, and stays unused here.
    std::array<std::atomic<int>, kForeign + 1> nForeignPublished{};
    // seen[t][i]: what sender t had seen published when it made post i; an
    // owner's post sees every sender, another's sees the owner.
    std::vector<std::vector<std::array<int, kForeign + 1>>> seen(kForeign + 1,
                                                                 std::vector<std::array<int, kForeign + 1>>(kPosts));
    std::array<int, kForeign + 1> nTaken{};
    int nOutOfOrder = 0;
    // Runs on the owner for a test message just taken. It is in order if it is its sender's next
    // one and the counts noted in its row have been reached: if sender 2's post 7 noted 8 in slot
    // 0, the owner's posts 0 to 7 must have been taken by now.
    auto take = [&](WPARAM wSender, LPARAM lIndex) {
        const auto& saw = seen.at(wSender).at(static_cast<size_t>(lIndex));
        bool bInOrder = nTaken[wSender] == lIndex;
        for (int t = 0; t <= kForeign; ++t)
            bInOrder = bInOrder && nTaken[t] >= saw[t];
        // Mismatches are added up and judged at the end, so a failure does not return from the
        // test while the senders are still running.
        nOutOfOrder += bInOrder ? 0 : 1;
        ++nTaken[wSender];
    };
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TEST)
            take(w, l);
        return DefWindowProcA(h, m, w, l);
    };
    HWND hWnd = MakeWindow(&handler);
    ASSERT_NE(hWnd, nullptr);
    // Even posts go to the window, odd ones to the thread.
    auto post = [&](WPARAM wSender, int i) {
        // Both kinds of post share one number sequence per sender, so the check in take also
        // covers the order between window messages and thread messages.
        return i % 2 == 0 ? PostMessageA(hWnd, WM_TEST, wSender, i) : PostThreadMessageA(dwOwner, WM_TEST, wSender, i);
    };
    // A thread message has no window and so no procedure to be dispatched to; it is counted
    // directly. Window messages reach take through the handler.
    auto handle = [&](const MSG& msg) {
        if (msg.hwnd == NULL && msg.message == WM_TEST)
            take(msg.wParam, msg.lParam);
        else
            DispatchMessageA(&msg);
    };

    std::atomic<int> nFailedPosts{0};
    std::vector<std::thread> senders;
    for (WPARAM t = 1; t <= kForeign; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                // Post i waits until the owner has finished i posts. This keeps a fast sender from
                // running ahead and guarantees that its row names owner posts that must come
                // first.
                while (nOwnPublished.load(std::memory_order_acquire) < i)
                    std::this_thread::yield();
                // Slots this sender knows nothing about stay 0, a count that is reached from the
                // start.
                seen[t][i].fill(0);
                // Read before the post is made. Read afterwards, it could include owner posts that
                // came later, and a correct queue would look out of order.
                seen[t][i][0] = nOwnPublished.load(std::memory_order_acquire);
                nFailedPosts += post(t, i) ? 0 : 1;
                // Stored only after the post has returned, since the count promises the owner that
                // the message is already in the queue.
                nForeignPublished[t].store(i + 1, std::memory_order_release);
            }
        });
    MSG msg;
    for (int i = 0; i < kPosts; ++i) {
        for (int t = 1; t <= kForeign; ++t) {
            // The owner lets a sender lag slightly: before post 10 it waits for 9 finished posts.
            // There is no deadlock, because those posts, 0 to 8, need at most 8 of the owner's,
            // and 10 are already published.
            while (nForeignPublished[t].load(std::memory_order_acquire) < i - 1)
                std::this_thread::yield();
            seen[0][i][t] = nForeignPublished[t].load(std::memory_order_acquire);
        }
        // The owner's own i earlier posts must have been taken too, which ties its lock-free posts
        // into the same check.
        seen[0][i][0] = i;
        nFailedPosts += post(0, i) ? 0 : 1;
        nOwnPublished.store(i + 1, std::memory_order_release);
        // At least this post waits: the first message may be anyone's.
        ASSERT_EQ(GetMessageA(&msg, NULL, 0, 0), TRUE);
        handle(msg);
        // In two rounds of three a single message is taken while about four are posted, so a mixed
        // backlog builds up. The third round takes messages until the queue is found empty, so the
        // run passes through both states again and again.
        if (i % 3 == 0)
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                handle(msg);
    }
    // The last message comes once every sender has finished; the loop sleeps
    // for the others' posts until then.
    std::thread finisher([&] {
        for (auto& sender : senders)
            sender.join();
        PostMessageA(hWnd, WM_DONE, 0, 0);
    });
    // WM_DONE is posted after the senders were joined, so taking it means that their posts have
    // been taken already. It is not handled itself.
    while (GetMessageA(&msg, NULL, 0, 0) > 0 && msg.message != WM_DONE)
        handle(msg);
    finisher.join();

    EXPECT_EQ(nFailedPosts.load(), 0);
    EXPECT_EQ(nOutOfOrder, 0);
    // The order check judges just the messages that were taken, so lost ones have to show up in
    // these totals.
    for (int t = 0; t <= kForeign; ++t)
        EXPECT_EQ(nTaken[t], kPosts) << "sender " << t;
    EXPECT_TRUE(DestroyWindow(hWnd));
}

TEST_F(OsWindowSystem, GetMessageWakesOnPostsFromAnotherThread)
{
    HWND hWnd = MakeWindow(nullptr);
    DWORD dwOwner = GetCurrentThreadId();
    std::thread poster([&] {
        // The pause gives the owner time to block inside GetMessageA, so that the post has to wake
        // it. The expected results are the same if the post comes first.
        Sleep(20);
        EXPECT_TRUE(PostMessageA(hWnd, WM_TEST, 7, 8));
        Sleep(20);
        EXPECT_TRUE(PostThreadMessageA(dwOwner, WM_TEST, 9, 10));
    });
    MSG msg;
    ASSERT_EQ(GetMessageA(&msg, NULL, 0, 0), TRUE);
    EXPECT_EQ(msg.hwnd, hWnd);
    EXPECT_EQ(msg.message, WM_TEST);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(msg.lParam, 8);
    ASSERT_EQ(GetMessageA(&msg, NULL, 0, 0), TRUE);
    // A message posted to the thread carries no window handle, which tells it apart from the one
    // before.
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 9u);
    poster.join();
    DestroyWindow(hWnd);
}

// Empty means that the thread's own post would be the next message taken:
// neither its own posts nor another thread's wait; a pending quit comes after
// any post and does not count.
TEST_F(OsWindowSystem, TheOwnQueueIsEmptyOnlyWhileNoPostWaits)
{
    HWND hWnd = MakeWindow(nullptr);
    MSG msg;
    ASSERT_TRUE(PostMessageA(hWnd, WM_TEST, 1, 0));  // the queue is made
    EXPECT_FALSE(ZoqOwnQueueEmpty());
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_TRUE(ZoqOwnQueueEmpty());
    // Joining at once makes sure the foreign post is complete before the queue is looked at.
    std::thread([&] { EXPECT_TRUE(PostMessageA(hWnd, WM_TEST, 2, 0)); }).join();
    EXPECT_FALSE(ZoqOwnQueueEmpty()) << "another thread's post waits";
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(ZoqOwnQueueEmpty()) << "a look takes nothing";
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_TRUE(ZoqOwnQueueEmpty());
    PostQuitMessage(4);
    EXPECT_TRUE(ZoqOwnQueueEmpty());
    ASSERT_TRUE(PostMessageA(hWnd, WM_TEST, 3, 0));
    ASSERT_EQ(GetMessageA(&msg, NULL, 0, 0), TRUE) << "the post comes before the quit";
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(GetMessageA(&msg, NULL, 0, 0), FALSE);
    // Starts with the opposite of the expected answer, so the check fails unless the thread really
    // stored a result.
    bool bEmptyOnANewThread = true;
    std::thread([&] { bEmptyOnANewThread = ZoqOwnQueueEmpty(); }).join();
    EXPECT_FALSE(bEmptyOnANewThread) << "a thread without a queue has nothing to hand over";
    DestroyWindow(hWnd);
}

TEST_F(OsWindowSystem, QuitComesAfterThePostedMessagesAndEndsTheLoop)
{
    std::vector<WPARAM> seen;
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TEST)
            seen.push_back(w);
        return DefWindowProcA(h, m, w, l);
    };
    HWND hWnd = MakeWindow(&handler);
    PostMessageA(hWnd, WM_TEST, 1, 0);
    // The quit is a pending state of the queue and not a message in line, so the post made after
    // it, with wParam 2, is still delivered before it.
    PostQuitMessage(42);
    PostMessageA(hWnd, WM_TEST, 2, 0);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    // GetMessageA returns 0 for the quit but still fills in the message, with the exit code 42 as
    // wParam.
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) << "the quit is taken once";

    PostQuitMessage(3);
    EXPECT_FALSE(PeekMessageA(&msg, hWnd, 0, 0, PM_REMOVE)) << "no quit through a window filter";
    // WM_QUIT lies outside the range asked for and is reported all the same. PM_NOREMOVE leaves it
    // pending for the GetMessageA that follows.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_USER, WM_USER, PM_NOREMOVE)) << "but through any range";
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(GetMessageA(&msg, NULL, 0, 0), FALSE);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 5, 0));
    EXPECT_EQ(GetMessageA(&msg, NULL, 0, 0), FALSE) << "a posted quit ends the loop too";
    EXPECT_EQ(msg.wParam, 5u);
    DestroyWindow(hWnd);
}

// A queue ends with its thread: posts to the thread or its windows fail
// instead of piling up where no loop will take them.
TEST_F(OsWindowSystem, PostsToAnEndedThreadFail)
{
    HWND hWnd = NULL;
    DWORD dwThread = 0;
    std::thread([&] {
        hWnd = MakeWindow(nullptr);
        dwThread = GetCurrentThreadId();
        // Succeeds while the thread runs, so the failures below come from its end and not from a
        // bad thread id. The message is left untaken on purpose.
        EXPECT_TRUE(PostThreadMessageA(dwThread, WM_TEST, 0, 0));
    }).join();
    ASSERT_NE(hWnd, nullptr);
    EXPECT_FALSE(PostMessageA(hWnd, WM_TEST, 0, 0));
    EXPECT_FALSE(PostThreadMessageA(dwThread, WM_TEST, 0, 0));
    EXPECT_FALSE(DestroyWindow(hWnd)) << "only its own thread could";
}

TEST_F(OsWindowSystem, PeekHonoursRemoveAndFilters)
{
    HWND hA = MakeWindow(nullptr);
    HWND hB = MakeWindow(nullptr);
    PostMessageA(hA, WM_TEST, 1, 0);
    PostMessageA(hB, WM_TEST, 2, 0);
    PostMessageA(hA, WM_DONE, 3, 0);
    MSG msg;
    // Looking without removing leaves message 1 at the front, so the filtered calls below have to
    // reach past it.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(&msg, hB, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    // The range filter takes WM_DONE although the older message 1 still waits.
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_DONE, WM_DONE, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // Message 1 is still queued, but for the other window, so a filter on hB finds nothing.
    EXPECT_FALSE(PeekMessageA(&msg, hB, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    DestroyWindow(hA);
    DestroyWindow(hB);
}

TEST_F(OsWindowSystem, SendNestsOnTheCallingThreadAndNotAcrossThreads)
{
    std::vector<std::string> trace;
    // Captured by reference and filled in after the first handler is written. That handler reads
    // it for WM_TEST alone, which is sent once both windows exist.
    HWND hB = NULL;
    Handler a = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TEST) {
            trace.push_back("A in");
            LRESULT r = SendMessageA(hB, WM_TEST, 0, 0);
            trace.push_back("A out");
            return r + 1;
        }
        if (m == WM_DONE) {
            trace.push_back("A inner");
            return 100;
        }
        return DefWindowProcA(h, m, w, l);
    };
    HWND hA = MakeWindow(&a);
    Handler b = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TEST) {
            trace.push_back("B in");
            return SendMessageA(hA, WM_DONE, 0, 0) + 10;
        }
        return DefWindowProcA(h, m, w, l);
    };
    hB = MakeWindow(&b);
    // The nested results add up on the way back: the inner call in A returns 100, B adds 10 and A
    // adds 1. The trace shows that the sends ran to completion inside one another, with no message
    // loop involved.
    EXPECT_EQ(SendMessageA(hA, WM_TEST, 0, 0), 111);
    EXPECT_EQ(trace, (std::vector<std::string>{"A in", "B in", "A inner", "A out"}));

    trace.clear();
    // Starts at -1 so that the 0 expected below must come from the refused send.
    LRESULT fromOtherThread = -1;
    std::thread([&] { fromOtherThread = SendMessageA(hA, WM_TEST, 0, 0); }).join();
    EXPECT_EQ(fromOtherThread, 0);
    EXPECT_TRUE(trace.empty()) << "nothing runs on another thread's window";
    DestroyWindow(hA);
    DestroyWindow(hB);
}

TEST_F(OsWindowSystem, MessagesOfADestroyedWindowAreDropped)
{
    int nDelivered = 0;
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TEST)
            ++nDelivered;
        return DefWindowProcA(h, m, w, l);
    };
    HWND hGone = MakeWindow(&handler);
    HWND hStays = MakeWindow(&handler);
    PostMessageA(hGone, WM_TEST, 0, 0);
    PostMessageA(hStays, WM_TEST, 0, 0);
    PostMessageA(hGone, WM_TEST, 0, 0);
    MSG taken;
    // Removing the message first gives the test a copy that outlives the window. The second post
    // to hGone is still queued when the window goes.
    ASSERT_TRUE(PeekMessageA(&taken, hGone, 0, 0, PM_REMOVE));
    ASSERT_TRUE(DestroyWindow(hGone));

    EXPECT_EQ(DispatchMessageA(&taken), 0) << "taken before, dispatched after the destruction";
    EXPECT_FALSE(PostMessageA(hGone, WM_TEST, 0, 0));
    EXPECT_EQ(SendMessageA(hGone, WM_TEST, 0, 0), 0);
    EXPECT_FALSE(IsWindow(hGone));
    MSG msg;
    // The loop should find the post to hStays but nothing for hGone.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        EXPECT_NE(msg.hwnd, hGone);
        DispatchMessageA(&msg);
    }
    // Of the three posts one was dispatched too late and one was dropped with its window, which
    // leaves the one to hStays.
    EXPECT_EQ(nDelivered, 1);

    HWND hNew = MakeWindow(nullptr);
    EXPECT_NE(hNew, hGone) << "handles are never reused";
    DestroyWindow(hNew);
    DestroyWindow(hStays);
}

// A driver thread posts while the owner destroys the window: every post either
// fails or is dropped, and none reaches the procedure after WM_NCDESTROY.
TEST_F(OsWindowSystem, PostingRacesDestructionSafely)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> bDestroyed{false};
        std::atomic<int> nLate{0};
        Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            // Tested before the flag is set below, so it counts test messages handled after
            // WM_NCDESTROY has been seen.
            if (m == WM_TEST && bDestroyed)
                ++nLate;
            if (m == WM_NCDESTROY)
                bDestroyed = true;
            return DefWindowProcA(h, m, w, l);
        };
        HWND hWnd = MakeWindow(&handler);
        std::atomic<bool> bStop{false};
        std::atomic<int> nPosted{0};
        std::thread driver([&] {
            while (!bStop)
                if (PostMessageA(hWnd, WM_TEST, 0, 0))
                    ++nPosted;
        });
        // Waiting for 50 successful posts makes sure the driver is in full flow when the window is
        // destroyed.
        while (nPosted < 50) {
            MSG msg;
            if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
        DestroyWindow(hWnd);
        // Set after the destruction, so the driver goes on posting through it and may also hit the
        // dead handle.
        bStop = true;
        driver.join();
        MSG msg;
        // The queue is emptied before the handler of this round goes out of scope, and messages
        // that survived their window would show up here.
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            EXPECT_NE(msg.hwnd, hWnd);
            DispatchMessageA(&msg);
        }
        EXPECT_EQ(nLate.load(), 0);
    }
}

// A window's record goes to the next window made: the old handle names
// nothing, and a driver's post to it, even one racing the destruction and the
// next creation, never reaches the window that took the record.
TEST_F(OsWindowSystem, AStaleHandleNeverReachesTheWindowThatTookItsPlace)
{
    HWND hOld = MakeWindow(nullptr);
    ASSERT_TRUE(DestroyWindow(hOld));
    HWND hNew = MakeWindow(nullptr);
    EXPECT_NE(hNew, hOld);
    EXPECT_FALSE(IsWindow(hOld));
    EXPECT_FALSE(PostMessageA(hOld, WM_TEST, 0, 0));
    EXPECT_EQ(GetWindowThreadProcessId(hOld, nullptr), 0u);
    DestroyWindow(hNew);

    std::atomic<HWND> hCurrent{NULL};
    std::atomic<bool> bStop{false};
    std::thread driver([&] {
        while (!bStop) {
            HWND hWnd = hCurrent.load();
            // The post carries the handle it was aimed at, so that the receiving procedure can
            // compare it with its own window.
            PostMessageA(hWnd, WM_TEST, 0, reinterpret_cast<LPARAM>(hWnd));
        }
    });
    int nStray = 0;
    int nArrived = 0;
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // The comparison picks the counter: a message whose noted handle differs from the
        // receiving window was delivered to the wrong one.
        if (m == WM_TEST)
            ++(reinterpret_cast<HWND>(l) == h ? nArrived : nStray);
        return DefWindowProcA(h, m, w, l);
    };
    for (int round = 0; round < 200; ++round) {
        HWND hWnd = MakeWindow(&handler);
        // The handle is not withdrawn at the end of a round, so the driver keeps posting to the
        // dead window until the next one is published here, which covers the creation in between.
        hCurrent = hWnd;
        MSG msg;
        // Waits for one more arrival, which proves that the driver is posting to this very window
        // before it is destroyed.
        for (int nBefore = nArrived; nArrived == nBefore && GetMessageA(&msg, NULL, 0, 0) > 0;)
            DispatchMessageA(&msg);
        DestroyWindow(hWnd);
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    bStop = true;
    driver.join();
    EXPECT_EQ(nStray, 0);
}

TEST_F(OsWindowSystem, CreationSendsNcCreateThenCreateWithTheParameter)
{
    std::vector<UINT> order;
    LPVOID pSeen = nullptr;
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_NCCREATE || m == WM_CREATE) {
            order.push_back(m);
            // Both creation messages carry a CREATESTRUCTA in lParam. The value kept is that of
            // the last one seen.
            pSeen = reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams;
        }
        return DefWindowProcA(h, m, w, l);
    };
    HWND hWnd = MakeWindow(&handler);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(order, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    EXPECT_EQ(pSeen, &handler);
    DestroyWindow(hWnd);
}

TEST_F(OsWindowSystem, CreationFailsCleanly)
{
    // One way for a procedure to refuse creation: its answers to the two creation messages, and
    // the closing messages it should get in return. A window that got no further than WM_NCCREATE
    // receives no WM_DESTROY.
    struct Case {
        const char* name;
        LRESULT ncCreate;
        LRESULT create;
        std::vector<UINT> expectEnd;
    };
    const Case cases[] = {
        {"WM_NCCREATE refuses", FALSE, 0, {WM_NCDESTROY}},
        {"WM_CREATE refuses", TRUE, -1, {WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        std::vector<UINT> end;
        Handler handler = [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
            if (m == WM_NCCREATE)
                return c.ncCreate;
            if (m == WM_CREATE)
                return c.create;
            if (m == WM_DESTROY || m == WM_NCDESTROY)
                end.push_back(m);
            return 0;
        };
        EXPECT_EQ(MakeWindow(&handler), nullptr) << c.name;
        EXPECT_EQ(end, c.expectEnd) << c.name;
    }

    Handler counting = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); };
    // With a count of 1 the next creation fails, and the one after it succeeds again.
    zoq::fault::Arm("CreateWindow", 1);
    EXPECT_EQ(MakeWindow(&counting), nullptr) << "fault point";
    HWND hWnd = MakeWindow(&counting);
    EXPECT_NE(hWnd, nullptr) << "only the armed call fails";
    EXPECT_EQ(MakeWindow(nullptr, NULL, 0, WS_CHILD), nullptr) << "a child needs a parent";
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL), nullptr);
    // Starts as a non-null value, so a null afterwards proves that the other thread's creation was
    // tried and refused.
    HWND hOtherThreadsChild = reinterpret_cast<HWND>(1);
    std::thread([&] { hOtherThreadsChild = MakeWindow(nullptr, hWnd, 1); }).join();
    EXPECT_EQ(hOtherThreadsChild, nullptr) << "a parent must belong to the creating thread";
    DestroyWindow(hWnd);
}

TEST_F(OsWindowSystem, WindowPropertiesAreKept)
{
    HWND hParent = MakeWindow(nullptr, NULL, 0, WS_VISIBLE, "parent");
    HWND hChild = MakeWindow(nullptr, hParent, 1034, 0, "child");
    ASSERT_NE(hChild, nullptr);
    EXPECT_EQ(GetParent(hChild), hParent);
    EXPECT_EQ(GetParent(hParent), nullptr);
    EXPECT_EQ(GetDlgCtrlID(hChild), 1034);
    // Style 0 was passed in, yet the child bit reads back because the window was made with a
    // parent.
    EXPECT_EQ(GetWindowLongPtrA(hChild, GWL_STYLE), static_cast<LONG_PTR>(WS_CHILD));
    EXPECT_EQ(GetWindowLongPtrA(hParent, GWL_STYLE), static_cast<LONG_PTR>(WS_VISIBLE));

    char szText[16];
    EXPECT_EQ(GetWindowTextA(hChild, szText, sizeof szText), 5);
    EXPECT_STREQ(szText, "child");
    // A buffer of 3 holds two characters and the terminating zero; the returned length leaves out
    // the zero.
    EXPECT_EQ(GetWindowTextA(hChild, szText, 3), 2) << "cut to the buffer";
    EXPECT_STREQ(szText, "ch");
    EXPECT_TRUE(SetWindowTextA(hChild, "renamed"));
    EXPECT_EQ(GetWindowTextLengthA(hChild), 7);

    EXPECT_EQ(SetWindowLongPtrA(hChild, GWLP_USERDATA, 99), 0);
    EXPECT_EQ(GetWindowLongPtrA(hChild, GWLP_USERDATA), 99);
    SetWindowLongPtrA(hChild, GWLP_USERDATA, 0);  // the test procedure reads it as its handler
    EXPECT_TRUE(IsWindowEnabled(hChild));
    // EnableWindow reports whether the window was disabled before the call, not whether it
    // succeeded, hence FALSE for a window that was enabled.
    EXPECT_FALSE(EnableWindow(hChild, FALSE));
    EXPECT_FALSE(IsWindowEnabled(hChild));
    EXPECT_TRUE(EnableWindow(hChild, TRUE)) << "was disabled";

    DWORD dwProcess = 0;
    EXPECT_EQ(GetWindowThreadProcessId(hChild, &dwProcess), GetCurrentThreadId());
    EXPECT_NE(dwProcess, 0u);
    DWORD dwOther = 0;
    std::thread([&] { dwOther = GetCurrentThreadId(); }).join();
    EXPECT_NE(dwOther, GetCurrentThreadId());
    DestroyWindow(hParent);
    // Destroying the parent takes its children along.
    EXPECT_FALSE(IsWindow(hChild));
}

TEST_F(OsWindowSystem, DestroyGoesChildrenFirstDeepestFirst)
{
    std::vector<std::string> trace;
    std::vector<std::pair<Handler, std::string>> handlers;
    // The windows are given pointers to handlers inside this vector. Growing past the reserved
    // four would move the elements and leave those pointers dangling, so a fifth window needs a
    // larger reserve.
    handlers.reserve(4);
    auto make = [&](const std::string& name, HWND hParent) {
        // The name is captured by copy because the lambda runs long after make has returned.
        handlers.emplace_back(
            [&trace, name](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                if (m == WM_DESTROY)
                    trace.push_back(name + " destroy");
                if (m == WM_NCDESTROY)
                    trace.push_back(name + " ncdestroy");
                return DefWindowProcA(h, m, w, l);
            },
            name);
        return MakeWindow(&handlers.back().first, hParent);
    };
    HWND hTop = make("top", NULL);
    HWND hOne = make("one", hTop);
    make("one.a", hOne);
    make("two", hTop);
    DestroyWindow(hTop);
    // A window gets both closing messages before the next one starts, siblings go in order of
    // creation, and the top window comes last.
    EXPECT_EQ(trace, (std::vector<std::string>{"one.a destroy", "one.a ncdestroy", "one destroy", "one ncdestroy",
                                               "two destroy", "two ncdestroy", "top destroy", "top ncdestroy"}));
}

// A procedure that destroys its sibling, or itself again, while it is being
// destroyed.
TEST_F(OsWindowSystem, DestroyToleratesHandlersThatDestroy)
{
    HWND hSibling = NULL;
    HWND hSelf = NULL;
    BOOL bAgain = TRUE;
    // Runs while the top window is being destroyed and removes a sibling that is still waiting its
    // turn, so the walk over the children has to cope with a list that changes under it.
    Handler first = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DESTROY) {
            DestroyWindow(hSibling);
            // The window is already on its way out, so this nested call must return FALSE and not
            // start a second destruction.
            bAgain = DestroyWindow(hSelf);
        }
        return DefWindowProcA(h, m, w, l);
    };
    HWND hTop = MakeWindow(nullptr);
    hSelf = MakeWindow(&first, hTop);
    hSibling = MakeWindow(nullptr, hTop);
    EXPECT_TRUE(DestroyWindow(hTop));
    EXPECT_FALSE(bAgain);
    EXPECT_FALSE(IsWindow(hSibling));
    EXPECT_FALSE(IsWindow(hTop));

    BOOL bFromOtherThread = TRUE;
    HWND hOwned = MakeWindow(nullptr);
    std::thread([&] { bFromOtherThread = DestroyWindow(hOwned); }).join();
    EXPECT_FALSE(bFromOtherThread) << "only the owner destroys";
    EXPECT_TRUE(DestroyWindow(hOwned));
}

// Reports its own deletion through the caller's counter, which has to outlive it. It is thrown as
// a heap pointer, so the count shows whether the catcher freed it, and freed it once.
class CountedException : public CException {
public:
    explicit CountedException(int* pDeleted) : m_pDeleted(pDeleted) {}
    ~CountedException() override { ++*m_pDeleted; }

private:
    int* m_pDeleted;
};

TEST_F(OsWindowSystem, DispatchCatchesAClassLibraryExceptionOnly)
{
    int nDeleted = 0;
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_TEST)
            throw new CountedException(&nDeleted);
        if (m == WM_DONE)
            throw 7;
        return DefWindowProcA(h, m, w, l);
    };
    HWND hWnd = MakeWindow(&handler);
    MSG msg = MakeMsgForTest(hWnd, WM_TEST, 0, 0);
    // The report goes to standard error; capturing it lets the text be checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nDeleted, 1);
    EXPECT_NE(err.find("exception"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');

    msg.message = WM_DONE;
    // An exception that is not a CException pointer must pass through the dispatch to the caller
    // unchanged.
    EXPECT_THROW(DispatchMessageA(&msg), int);
    DestroyWindow(hWnd);
}

TEST_F(OsWindowSystem, TimersPostUntilKilled)
{
    int nTicks = 0;
    Handler handler = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        // The short circuit counts ticks of timer 77 alone, and the equality posts WM_DONE once,
        // at the third.
        if (m == WM_TIMER && w == 77 && ++nTicks == 3)
            PostMessageA(h, WM_DONE, 0, 0);
        return DefWindowProcA(h, m, w, l);
    };
    HWND hWnd = MakeWindow(&handler);
    ASSERT_NE(SetTimer(hWnd, 77, 10, nullptr), 0u);
    RunUntilDone();
    EXPECT_EQ(nTicks, 3);
    EXPECT_TRUE(KillTimer(hWnd, 77));
    EXPECT_FALSE(KillTimer(hWnd, 77));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, hWnd, WM_TIMER, WM_TIMER, PM_NOREMOVE)) << "a killed timer's message goes too";

    // A timer procedure is a plain function pointer, so its lambda cannot capture a local and
    // needs a static. Being static, the counter is reset before use in case the test is repeated.
    static std::atomic<int> s_nProcTicks;
    s_nProcTicks = 0;
    // Without a window the requested id is not used; the returned one is needed to kill the timer.
    UINT_PTR nId = SetTimer(NULL, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++s_nProcTicks; });
    ASSERT_NE(nId, 0u);
    while (s_nProcTicks == 0 && GetMessageA(&msg, NULL, 0, 0) > 0)
        DispatchMessageA(&msg);
    EXPECT_TRUE(KillTimer(NULL, nId));
    s_nProcTicks = 0;
    // lParam of a WM_TIMER can name a procedure. This one was not registered through SetTimer, so
    // the dispatch must not call it; the unary plus turns the lambda into a function pointer that
    // can be cast.
    MSG forged = MakeMsgForTest(hWnd, WM_TIMER, 77,
                                reinterpret_cast<LPARAM>(+[](HWND, UINT, UINT_PTR, DWORD) { ++s_nProcTicks; }));
    DispatchMessageA(&forged);
    EXPECT_EQ(s_nProcTicks, 0) << "a posted WM_TIMER calls no procedure of its own choice";
    DestroyWindow(hWnd);
    EXPECT_FALSE(SetTimer(hWnd, 1, 10, nullptr)) << "no timer for a dead window";
}

// A child of fork() has the parent's windows and queue in its memory but
// none of its threads: the forking thread gets a queue of its own that
// holds nothing the parent posted, a new id, windows and timers that work,
// and the parent's window is not its to destroy.
TEST_F(OsWindowSystem, AForkedChildStartsWithAQueueAndTimersOfItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not follow threads started after a fork";
#endif
    Handler handler = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcA(h, m, w, l); };
    HWND hParents = MakeWindow(&handler);
    UINT_PTR nId = SetTimer(NULL, 0, 10, nullptr);  // the timer thread runs
    ASSERT_NE(nId, 0u);
    ASSERT_TRUE(KillTimer(NULL, nId));
    // Left in the queue across the fork, so that the child has it in its copied memory and must
    // still not see it.
    ASSERT_TRUE(PostMessageA(hParents, WM_TEST, 1, 0));
    const DWORD dwParentThread = GetCurrentThreadId();
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    // The child counts its failures and returns them as its exit status, because test assertions
    // made in its memory would not reach the parent.
    if (child == 0) {
        MSG msg;
        int nFailures = 0;
        nFailures += PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE) ? 1 : 0;  // the parent's post is not here
        nFailures += GetCurrentThreadId() == dwParentThread ? 1 : 0;
        nFailures += DestroyWindow(hParents) ? 1 : 0;
        int nTicks = 0;
        Handler mine = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_TIMER && ++nTicks == 2)
                PostMessageA(h, WM_DONE, 0, 0);
            return DefWindowProcA(h, m, w, l);
        };
        HWND hOwn = MakeWindow(&mine);
        nFailures += SetTimer(hOwn, 5, 10, nullptr) == 0 ? 1 : 0;
        // The unsigned difference to this start stays correct even if the tick count wraps around
        // during the wait.
        const DWORD dwStart = GetTickCount();
        while (nTicks < 2 && GetTickCount() - dwStart < 5000 && GetMessageA(&msg, NULL, 0, 0) > 0)
            DispatchMessageA(&msg);
        nFailures += nTicks < 2 ? 1 : 0;
        // Ends the child at once, without running exit handlers or flushing output buffers copied
        // from the parent, and keeps it from going on with the remaining tests.
        _exit(nFailures);
    }
    int nStatus = -1;
    ASSERT_EQ(child, waitpid(child, &nStatus, 0));
    // False if a signal ended the child, in which case the exit status below means nothing.
    EXPECT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(0, WEXITSTATUS(nStatus));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, hParents, WM_TEST, WM_TEST, PM_REMOVE)) << "the parent's post stays the parent's";
    EXPECT_TRUE(DestroyWindow(hParents));
}

// Guards g_ctrlEvents, which the handler fills on another thread. The state is global because the
// handler is a plain function that receives nothing but the event type.
std::mutex g_ctrlLock;
std::condition_variable g_ctrlSeen;
std::vector<std::pair<DWORD, bool>> g_ctrlEvents;  // type, on the main thread
// Set before the handler is installed, so the handler can tell whether it runs on that thread.
DWORD g_dwMainThread;

BOOL WINAPI RecordCtrl(DWORD dwType)
{
    std::lock_guard<std::mutex> guard(g_ctrlLock);
    g_ctrlEvents.emplace_back(dwType, GetCurrentThreadId() == g_dwMainThread);
    g_ctrlSeen.notify_all();
    // TRUE reports the event as handled, so the default action, which would end the process, does
    // not follow.
    return TRUE;
}

TEST(OsConsole, SignalsReachTheHandlerOnItsOwnThread)
{
    g_dwMainThread = GetCurrentThreadId();
    // As a background job of a shell without job control inherits it.
    signal(SIGINT, SIG_IGN);
    // SIGINT is ignored at this point, so the first case passes only if installing the handler
    // makes the signal arrive again.
    ASSERT_TRUE(SetConsoleCtrlHandler(&RecordCtrl, TRUE));
    // Four signals map to three event types, with SIGTERM and SIGQUIT sharing one.
    const std::pair<int, DWORD> cases[] = {{SIGINT, CTRL_C_EVENT},
                                           {SIGTERM, CTRL_BREAK_EVENT},
                                           {SIGQUIT, CTRL_BREAK_EVENT},
                                           {SIGHUP, CTRL_CLOSE_EVENT}};
    for (auto [nSignal, dwType] : cases) {
        {
            // Clearing keeps the previous case's event from satisfying the wait below. The lock is
            // given up before the signal is raised, so the handler can take it.
            std::lock_guard<std::mutex> guard(g_ctrlLock);
            g_ctrlEvents.clear();
        }
        raise(nSignal);
        std::unique_lock<std::mutex> guard(g_ctrlLock);
        // The predicate also accepts an event recorded before the wait began, so an early
        // notification is not missed. The time limit turns a lost signal into a failure instead of
        // a hang.
        ASSERT_TRUE(g_ctrlSeen.wait_for(guard, std::chrono::seconds(30), [] { return !g_ctrlEvents.empty(); }));
        EXPECT_EQ(g_ctrlEvents.front().first, dwType);
        EXPECT_FALSE(g_ctrlEvents.front().second) << "not on the thread the signal interrupted";
    }
    EXPECT_TRUE(SetConsoleCtrlHandler(&RecordCtrl, FALSE));
    // The handler was removed by the call before, so a second removal finds nothing and fails.
    EXPECT_FALSE(SetConsoleCtrlHandler(&RecordCtrl, FALSE));
}

}  // namespace
