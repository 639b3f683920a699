// Console control events: SIGINT, SIGTERM, SIGHUP and SIGQUIT handed to the
// program's handlers on a thread of their own.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "win/WindowSystem.h"

namespace {

// The signal handler only writes the signal's number into a pipe; a thread of
// its own reads it and calls the handlers, newest first, as the original
// system did. When none handles it, the signal's original action is restored
// and the signal raised again, so the process ends as it would have.
// Signals are counted as the handler takes them and as the thread hands them
// on, so that a program can wait for those already on their way.
class ConsoleControl {
public:
    BOOL Change(PHANDLER_ROUTINE pfnHandler, BOOL bAdd)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!Install())
            return FALSE;
        if (pfnHandler == nullptr) {
            m_bIgnoreCtrlC = bAdd != FALSE;
            return TRUE;
        }
        if (bAdd) {
            m_handlers.push_back(pfnHandler);
            return TRUE;
        }
        auto it = std::find(m_handlers.rbegin(), m_handlers.rend(), pfnHandler);
        if (it == m_handlers.rend())
            return FALSE;
        m_handlers.erase(std::next(it).base());
        return TRUE;
    }

    void WaitForEvents()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_bInstalled)
                return;
        }
        // A signal the kernel still holds for the process has yet to reach
        // the handler on whichever thread it wakes; that thread runs soon.
        while (Pending())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const unsigned long nTaken = s_nTaken.load();
        std::unique_lock<std::mutex> lock(m_handedLock);
        m_handed.wait(lock, [&] { return m_nHanded >= nTaken; });
    }

private:
    static void OnSignal(int nSignal)
    {
        int nSavedErrno = errno;
        unsigned char byte = static_cast<unsigned char>(nSignal);
        if (write(s_writeFd, &byte, 1) == 1)
            s_nTaken.fetch_add(1);
        errno = nSavedErrno;
    }

    bool Install()
    {
        if (m_bInstalled)
            return true;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        s_writeFd = fds[1];
        m_readFd = fds[0];
        for (size_t i = 0; i < kSignals; ++i)
            Hook(kSignal[i], &m_old[i]);
        std::thread([this] { Run(); }).detach();
        m_bInstalled = true;
        return true;
    }

    // Also a signal that the process inherited as ignored (a background job
    // of a shell without job control): a program that asks for the console's
    // events is stopped with kill -INT as well as with Ctrl-C.
    static void Hook(int nSignal, struct sigaction* pOld)
    {
        struct sigaction action {};
        action.sa_handler = &ConsoleControl::OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(nSignal, &action, pOld);
    }

    void Run()
    {
        unsigned char byte;
        for (;;) {
            ssize_t n = read(m_readFd, &byte, 1);
            if (n == 1) {
                Deliver(byte);
                std::lock_guard<std::mutex> guard(m_handedLock);
                ++m_nHanded;
                m_handed.notify_all();
            } else if (n < 0 && errno != EINTR)
                return;
        }
    }

    void Deliver(int nSignal)
    {
        // A terminal that goes away closes the console; a quit breaks, as kill does.
        DWORD dwType = nSignal == SIGINT ? CTRL_C_EVENT : nSignal == SIGHUP ? CTRL_CLOSE_EVENT : CTRL_BREAK_EVENT;
        std::vector<PHANDLER_ROUTINE> handlers;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (dwType == CTRL_C_EVENT && m_bIgnoreCtrlC)
                return;
            handlers.assign(m_handlers.rbegin(), m_handlers.rend());
        }
        for (PHANDLER_ROUTINE pfnHandler : handlers)
            if (pfnHandler(dwType))
                return;
        for (size_t i = 0; i < kSignals; ++i)
            if (kSignal[i] == nSignal)
                sigaction(nSignal, &m_old[i], nullptr);
        kill(getpid(), nSignal);
    }

    static bool Pending()
    {
        sigset_t pending;
        if (sigpending(&pending) != 0)
            return false;
        return std::any_of(std::begin(kSignal), std::end(kSignal),
                           [&](int nSignal) { return sigismember(&pending, nSignal) == 1; });
    }

    static int s_writeFd;
    static std::atomic<unsigned long> s_nTaken;
    std::mutex m_handedLock;
    std::condition_variable m_handed;
    unsigned long m_nHanded = 0;
    std::mutex m_lock;
    std::vector<PHANDLER_ROUTINE> m_handlers;
    bool m_bIgnoreCtrlC = false;
    bool m_bInstalled = false;
    int m_readFd = -1;
    static constexpr size_t kSignals = 4;
    static constexpr int kSignal[kSignals] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction m_old[kSignals] {};
};

int ConsoleControl::s_writeFd = -1;
std::atomic<unsigned long> ConsoleControl::s_nTaken{0};

ConsoleControl& Console()
{
    static ConsoleControl& console = *new ConsoleControl;
    return console;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add)
{
    return Console().Change(HandlerRoutine, Add);
}

void ZoqWaitForConsoleEvents()
{
    Console().WaitForEvents();
}

BOOL ZoqIsTerminal(int nStream)
{
    return isatty(nStream) == 1;
}
