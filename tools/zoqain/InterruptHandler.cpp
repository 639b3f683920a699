/*
 * Routes console events to the one active handler, which remembers the event and stops the watched
 * session. An event that comes while no session is watched is kept and stops the next one given to
 * Watch. The session pointer is touched only under g_lock, while the two atomic members can be
 * read without it.
 */
#include "InterruptHandler.h"

#include <mutex>

#include "component/ZOQSession.h"

namespace {
// The console thread reaches the handler only under this lock, so that the
// handler and its session cannot go while an event is handled.
std::mutex g_lock;
CInterruptHandler* g_pActive = nullptr;
}  // namespace

CInterruptHandler::CInterruptHandler()
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_pActive = this;
    }
    SetConsoleCtrlHandler(&CInterruptHandler::OnConsoleEvent, TRUE);
}

CInterruptHandler::~CInterruptHandler()
{
    // Unregistered first; taking the lock then waits for an event still being handled.
    SetConsoleCtrlHandler(&CInterruptHandler::OnConsoleEvent, FALSE);
    std::lock_guard<std::mutex> lock(g_lock);
    g_pActive = nullptr;
}

void CInterruptHandler::Watch(CZOQSession* pSession)
{
    std::lock_guard<std::mutex> lock(g_lock);
    m_pSession = pSession;
    if (m_pSession != nullptr && m_bInterrupted)
        m_pSession->Stop();
}

bool CInterruptHandler::Interrupted() const
{
    ZoqWaitForConsoleEvents();
    return m_bInterrupted;
}

BOOL WINAPI CInterruptHandler::OnConsoleEvent(DWORD dwCtrlType)
{
    if (dwCtrlType != CTRL_C_EVENT && dwCtrlType != CTRL_BREAK_EVENT && dwCtrlType != CTRL_CLOSE_EVENT)
        return FALSE;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_pActive == nullptr)
        return FALSE;
    // Set before the flag, so that whoever sees the interrupt also sees its type.
    g_pActive->m_dwCtrlType = dwCtrlType;
    g_pActive->m_bInterrupted = true;
    if (g_pActive->m_pSession != nullptr)
        g_pActive->m_pSession->Stop();
    return TRUE;
}
