/*
 * Tests how CWnd ties a C++ object to a window: attachment during creation, message dispatch
 * through the maps, and detachment on destruction. CTraceWnd and CDerivedWnd have handlers with
 * recognisable results, so a returned number tells which map entry ran. Teardown order is read
 * from g_trace, which the handlers append to and the fixture empties before each test. Most tests
 * create a hidden top-level window with MakeTopLevel and then send, post or destroy.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afx/Wnd.h"
#include "win/FaultInjection.h"

namespace {

// Private messages from WM_USER up, for which the default procedure just returns 0; a nonzero
// result must therefore come from a handler.
constexpr UINT WM_ONE = WM_USER + 1;
constexpr UINT WM_TWO = WM_USER + 2;
constexpr UINT WM_INNER = WM_USER + 3;

std::vector<std::string> g_trace;

// A window that records what its maps handle and when it ends.
class CTraceWnd : public CWnd {
public:
    explicit CTraceWnd(std::string name = "") : m_name(std::move(name)) {}

    int m_nCreates = 0;
    std::string m_name;
    // Handles of the m_watched windows, sampled while this window handles WM_DESTROY; NULL means
    // that the watched object was already detached.
    std::vector<HWND> m_childHandlesAtDestroy;  // filled with children of interest
    std::vector<CWnd*> m_watched;

protected:
    LRESULT OnCreate(WPARAM, LPARAM)
    {
        // Counts WM_CREATE arrivals. Returning 0 lets creation go on, where -1 would make it fail.
        ++m_nCreates;
        return 0;
    }
    LRESULT OnOne(WPARAM, LPARAM) { return 1; }
    LRESULT OnTwo(WPARAM, LPARAM) { return 2; }
    LRESULT OnDestroy(WPARAM, LPARAM)
    {
        for (CWnd* pWatched : m_watched)
            m_childHandlesAtDestroy.push_back(pWatched->m_hWnd);
        g_trace.push_back(m_name + " destroy");
        return Default();
    }
    // Records whether m_hWnd was already cleared when this hook ran, so the trace shows detaching
    // and notification in their order.
    void PostNcDestroy() override { g_trace.push_back(m_name + " detached " + (m_hWnd == NULL ? "yes" : "no")); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTraceWnd, CWnd)
ON_MESSAGE(WM_CREATE, &CTraceWnd::OnCreate)
ON_MESSAGE(WM_ONE, &CTraceWnd::OnOne)
ON_MESSAGE(WM_TWO, &CTraceWnd::OnTwo)
ON_MESSAGE(WM_DESTROY, &CTraceWnd::OnDestroy)
END_MESSAGE_MAP()

// Overrides one handler of its base and adds one that uses Default() around
// a nested send.
class CDerivedWnd : public CTraceWnd {
public:
    // Starts at -1 so that a 0 proves OnInner ran and stored the default result.
    LRESULT m_lInnerDefault = -1;

protected:
    LRESULT OnTwoAgain(WPARAM, LPARAM) { return 22; }
    LRESULT OnSetText(WPARAM, LPARAM)
    {
        // The nested send runs OnInner, which calls Default() for its own message. The outer
        // message must be current again afterwards, or the Default() below would not store the new
        // text.
        SendMessage(WM_INNER);
        return Default();
    }
    LRESULT OnInner(WPARAM, LPARAM)
    {
        m_lInnerDefault = Default();  // DefWindowProc of WM_INNER: 0
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

// WM_TWO is also in the base map, with result 2; the entry here is expected to win with 22. WM_ONE
// has no entry here and falls through to CTraceWnd.
BEGIN_MESSAGE_MAP(CDerivedWnd, CTraceWnd)
ON_MESSAGE(WM_TWO, &CDerivedWnd::OnTwoAgain)
ON_MESSAGE(WM_SETTEXT, &CDerivedWnd::OnSetText)
ON_MESSAGE(WM_INNER, &CDerivedWnd::OnInner)
END_MESSAGE_MAP()

// Deletes itself when its window is gone, as frame windows do.
class CSelfDeletingWnd : public CWnd {
public:
    explicit CSelfDeletingWnd(bool* pDeleted) : m_pDeleted(pDeleted) {}
    ~CSelfDeletingWnd() override { *m_pDeleted = true; }

protected:
    // Objects of this class must come from new, and nothing may touch the object once this
    // returns.
    void PostNcDestroy() override { delete this; }

private:
    bool* m_pDeleted;
};

const RECT kNoRect = {0, 0, 0, 0};

class OsWnd : public ::testing::Test {
protected:
    void SetUp() override { g_trace.clear(); }
    // Clears armed faults so that they can't fail a window creation in the next test.
    void TearDown() override { zoq::fault::Reset(); }

    static BOOL MakeTopLevel(CWnd& wnd, LPCSTR lpszName = "top")
    {
        return wnd.CreateEx(0, NULL, lpszName, WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL);
    }
};

TEST_F(OsWnd, CreateExMakesAHiddenTopLevelWindowAttachedBeforeWmCreate)
{
    CTraceWnd wnd;
    ASSERT_TRUE(MakeTopLevel(wnd, "main"));
    EXPECT_NE(wnd.GetSafeHwnd(), nullptr);
    EXPECT_EQ(wnd.m_nCreates, 1) << "WM_CREATE reached the object's map";
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
    EXPECT_EQ(wnd.GetParent(), nullptr);
    EXPECT_FALSE(wnd.IsWindowVisible());
    CString text;
    wnd.GetWindowText(text);
    EXPECT_STREQ(text, "main");
    // A second creation on an attached object must fail and leave the first window in place, which
    // the DestroyWindow below then ends.
    EXPECT_FALSE(MakeTopLevel(wnd)) << "already has a window";
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_FALSE(wnd.DestroyWindow());
}

TEST_F(OsWnd, CreateMakesAChildUnderItsParent)
{
    CTraceWnd parent;
    CTraceWnd child;
    CTraceWnd orphan;
    EXPECT_FALSE(child.Create(NULL, "c", 0, kNoRect, nullptr, 1)) << "no parent";
    EXPECT_FALSE(child.Create(NULL, "c", 0, kNoRect, &orphan, 1)) << "a parent without a window";
    ASSERT_TRUE(MakeTopLevel(parent));
    ASSERT_TRUE(child.Create(NULL, "child", WS_CHILD, kNoRect, &parent, 1029));
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_EQ(child.GetParentHwnd(), parent.m_hWnd);
    EXPECT_EQ(child.GetDlgCtrlID(), 1029);
    // An exact match, so it also shows that no further style bits such as WS_VISIBLE were added.
    EXPECT_EQ(child.GetStyle(), static_cast<DWORD>(WS_CHILD));
    EXPECT_FALSE(child.IsWindowVisible());
    CString text;
    child.GetWindowText(text);
    EXPECT_STREQ(text, "child");
}

TEST_F(OsWnd, MessageMapsChainToTheBaseAndThenTheDefault)
{
    CDerivedWnd wnd;
    ASSERT_TRUE(MakeTopLevel(wnd));
    EXPECT_EQ(wnd.SendMessage(WM_ONE), 1) << "from the base map";
    EXPECT_EQ(wnd.SendMessage(WM_TWO), 22) << "the derived entry wins";
    EXPECT_EQ(wnd.SendMessage(WM_USER + 50), 0) << "no entry: default procedure";
    EXPECT_EQ(wnd.m_nCreates, 1);
}

TEST_F(OsWnd, DefaultWorksOnTheMessageBeingHandledAcrossNestedSends)
{
    CDerivedWnd wnd;
    ASSERT_TRUE(MakeTopLevel(wnd, "before"));
    // Calls the API directly, so WM_SETTEXT enters through the window procedure and reaches
    // OnSetText by way of the map.
    EXPECT_TRUE(SetWindowTextA(wnd.m_hWnd, "after"));
    CString text;
    wnd.GetWindowText(text);
    EXPECT_STREQ(text, "after") << "Default() after the nested send still had WM_SETTEXT";
    EXPECT_EQ(wnd.m_lInnerDefault, 0);
}

TEST_F(OsWnd, PostedMessagesReachTheMaps)
{
    CTraceWnd wnd;
    ASSERT_TRUE(MakeTopLevel(wnd));
    EXPECT_TRUE(wnd.PostMessage(WM_ONE));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, wnd.m_hWnd, 0, 0, PM_REMOVE));
    // DispatchMessageA returns the window procedure's result, here the 1 from OnOne.
    EXPECT_EQ(DispatchMessageA(&msg), 1);
}

TEST_F(OsWnd, DestroyGoesChildrenFirstAndDetachesEveryObject)
{
    CTraceWnd top("top");
    CTraceWnd child("child");
    CTraceWnd grandchild("grandchild");
    ASSERT_TRUE(MakeTopLevel(top));
    ASSERT_TRUE(child.Create(NULL, "", 0, kNoRect, &top, 1));
    ASSERT_TRUE(grandchild.Create(NULL, "", 0, kNoRect, &child, 2));
    // Saved now because child.m_hWnd is NULL after the destruction, while the handle is still
    // needed for the lookups at the end.
    HWND hChild = child.m_hWnd;
    top.m_watched = {&child, &grandchild};

    ASSERT_TRUE(top.DestroyWindow());
    // Each window adds two entries, destroy and then detached, and finishes both before its parent
    // adds its first. The innermost window therefore leads the list.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"grandchild destroy", "grandchild detached yes", "child destroy",
                                                 "child detached yes", "top destroy", "top detached yes"}));
    EXPECT_EQ(top.m_childHandlesAtDestroy, (std::vector<HWND>{NULL, NULL})) << "children were gone first";
    EXPECT_EQ(child.m_hWnd, nullptr);
    EXPECT_EQ(grandchild.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(hChild), nullptr);
    EXPECT_FALSE(IsWindow(hChild));
}

TEST_F(OsWnd, TheDestructorDestroysAWindowStillThere)
{
    // Kept outside the block because the objects that hold these handles no longer exist when the
    // checks run.
    HWND hWnd;
    HWND hChild;
    {
        CTraceWnd top("top");
        CTraceWnd child("child");
        ASSERT_TRUE(MakeTopLevel(top));
        ASSERT_TRUE(child.Create(NULL, "", 0, kNoRect, &top, 1));
        hWnd = top.m_hWnd;
        hChild = child.m_hWnd;
        // child is destroyed first (reverse order of declaration), then top.
    }
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_FALSE(IsWindow(hChild));
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
}

TEST_F(OsWnd, AnObjectMayDeleteItselfWhenItsWindowGoes)
{
    bool bChildDeleted = false;
    bool bTopDeleted = false;
    CTraceWnd top("top");
    // Never deleted here: destroying top takes the child window along, and its PostNcDestroy frees
    // the object. pChild dangles from then on, so only the flag is checked.
    auto* pChild = new CSelfDeletingWnd(&bChildDeleted);
    ASSERT_TRUE(MakeTopLevel(top));
    ASSERT_TRUE(pChild->Create(NULL, "", 0, kNoRect, &top, 1));
    ASSERT_TRUE(top.DestroyWindow());
    EXPECT_TRUE(bChildDeleted);

    auto* pTop = new CSelfDeletingWnd(&bTopDeleted);
    ASSERT_TRUE(MakeTopLevel(*pTop));
    EXPECT_TRUE(pTop->DestroyWindow()) << "the object is gone when the call returns";
    EXPECT_TRUE(bTopDeleted);
}

TEST_F(OsWnd, AFailedCreationLeavesTheObjectUsable)
{
    CTraceWnd wnd;
    // Makes the first window creation fail. The later ones in this test succeed without a reset,
    // so the fault is used up by that one call.
    zoq::fault::Arm("CreateWindow", 1);
    EXPECT_FALSE(MakeTopLevel(wnd));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_EQ(wnd.m_nCreates, 0);

    // Creating a different object next would expose a leftover from the failed attempt: the new
    // window could end up attached to wnd instead of other.
    CTraceWnd other;
    ASSERT_TRUE(MakeTopLevel(other));
    EXPECT_EQ(CWnd::FromHandlePermanent(other.m_hWnd), &other) << "the failed object was not attached instead";
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    ASSERT_TRUE(MakeTopLevel(wnd));
}

TEST_F(OsWnd, RuntimeClassIsCWnd)
{
    CWnd wnd;
    EXPECT_STREQ(wnd.GetRuntimeClass()->m_lpszClassName, "CWnd");
    // Creates the object through its runtime class on the heap, so the test owns it and deletes it
    // through the CObject pointer.
    CObject* pObject = RUNTIME_CLASS(CWnd)->CreateObject();
    ASSERT_NE(pObject, nullptr);
    EXPECT_TRUE(pObject->IsKindOf(RUNTIME_CLASS(CWnd)));
    delete pObject;
}

}  // namespace
