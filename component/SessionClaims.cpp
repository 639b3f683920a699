#include "component/SessionClaims.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "component/ZOQSessionError.h"
#include "files/ReadPolicy.h"
#include "win/WindowSystem.h"

namespace {

const char kSecondCard[] = "the library's one sound card is held on this thread by ";
const char kSecondCardAdvice[] = ": close it before opening another sound-card session";

// How often a wait for the card looks for a holder whose thread has ended.
const auto kClaimsLook = std::chrono::milliseconds(100);

// A thread that has ended takes no post: its queue is closed.
bool ThreadEnded(DWORD dwThread)
{
    return !PostThreadMessageA(dwThread, WM_NULL, 0, 0);
}

}  // namespace

CSessionClaims& CSessionClaims::Instance()
{
    // Sessions may close during static destruction: the claims outlive them.
    // A child of fork() makes its own, and leaves the parent's as they were:
    // their lock may have been held by a thread the child does not have.
    static std::atomic<CSessionClaims*> s_pClaims{nullptr};
    const DWORD dwProcess = GetCurrentProcessId();
    CSessionClaims* pClaims = s_pClaims.load(std::memory_order_acquire);
    while (pClaims == nullptr || pClaims->m_dwProcess != dwProcess) {
        auto* pNew = new CSessionClaims;
        pNew->m_dwProcess = dwProcess;
        if (s_pClaims.compare_exchange_strong(pClaims, pNew, std::memory_order_acq_rel))
            return *pNew;
        delete pNew;
    }
    return *pClaims;
}

void CSessionClaims::TakeCard(const std::string& strHolder, const std::string& strFile)
{
    const DWORD dwThread = GetCurrentThreadId();
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_dwCardOwner == dwThread) {
            // A run that another thread closed and handed over to this one is closed first.
            const std::function<void()> close = HandedOverToLocked(dwThread);
            if (!close)
                throw CZOQSessionError(strFile, kSecondCard + m_strCardHolder + kSecondCardAdvice, "",
                                       CZOQSessionError::Busy);
            lock.unlock();
            close();
            lock.lock();
            continue;
        }
        if (m_dwCardOwner == 0)
            break;
        // A run whose thread has ended without closing it would hold the
        // card for ever: it is released here.
        const void* pOrphan = nullptr;
        for (const Run& run : m_runs)
            if (ThreadEnded(run.dwThread))
                pOrphan = run.pRun;
        if (pOrphan != nullptr) {
            TakeRunLocked(pOrphan)();
            continue;
        }
        m_freed.wait_for(lock, kClaimsLook);
    }
    m_dwCardOwner = dwThread;
    m_strCardHolder = strHolder;
}

void CSessionClaims::GiveBackCard()
{
    std::lock_guard<std::mutex> lock(m_lock);
    GiveBackCardLocked();
}

// The waiting sessions are woken once the lock is let go.
void CSessionClaims::GiveBackCardLocked()
{
    m_dwCardOwner = 0;
    m_strCardHolder.clear();
    m_freed.notify_all();
}

void CSessionClaims::NoteReading(const void* pRun, const std::string& strFile)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_reading.push_back({pRun, strFile});
}

// The same path, or the same file through a link (the same device and inode).
std::string CSessionClaims::OutputCause(const std::string& strOutput)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Reading& reading : m_reading) {
        const CString strCause = CReadPolicy::SameFileCause(reading.strFile.c_str(), strOutput.c_str());
        if (!strCause.IsEmpty())
            return static_cast<LPCTSTR>(strCause);
        if (reading.strFile == strOutput)
            return "the same file as the input " + reading.strFile;
    }
    return "";
}

void CSessionClaims::AddRun(Run run)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_runs.push_back(std::move(run));
}

void CSessionClaims::ForgetRun(const void* pRun)
{
    std::lock_guard<std::mutex> lock(m_lock);
    TakeRunLocked(pRun);
}

bool CSessionClaims::ReleaseFromAnotherThread(const void* pRun, DWORD dwThread)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const bool bEnded = ThreadEnded(dwThread);
    const auto at = std::find_if(m_runs.begin(), m_runs.end(), [pRun](const Run& run) { return run.pRun == pRun; });
    if (at != m_runs.end() && (bEnded || at->bAnyTime))
        TakeRunLocked(pRun)();
    return bEnded;
}

void CSessionClaims::HandOver(const void* pRun, const std::function<void()>& post)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Run& run : m_runs)
        if (run.pRun == pRun)
            run.bHandedOver = true;
    post();
}

// Takes pRun out of the runs and the files read: its release, or none when
// it was not there, so that it is released once.
std::function<void()> CSessionClaims::TakeRunLocked(const void* pRun)
{
    m_reading.erase(std::remove_if(m_reading.begin(), m_reading.end(),
                                   [pRun](const Reading& reading) { return reading.pRun == pRun; }),
                    m_reading.end());
    const auto at = std::find_if(m_runs.begin(), m_runs.end(), [pRun](const Run& run) { return run.pRun == pRun; });
    if (at == m_runs.end())
        return nullptr;
    std::function<void()> release = std::move(at->release);
    m_runs.erase(at);
    return release;
}

// A run of this thread that another thread closed and handed over to it;
// its close, or none.
std::function<void()> CSessionClaims::HandedOverToLocked(DWORD dwThread) const
{
    for (const Run& run : m_runs)
        if (run.dwThread == dwThread && run.bHandedOver)
            return run.closeOnOwner;
    return nullptr;
}
