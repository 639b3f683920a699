// What sessions of one process share, and the one lock that guards it: the
// sound card (its device layer is one per process, and its window can only
// be moved by its own thread), the files being read, so that no output goes
// into one, and the runs that another thread may end. A child of fork()
// starts with claims of its own: what the parent's sessions held is the
// parent's.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win/WinTypes.h"

class CSessionClaims {
public:
    // A run that another thread may end: file input at any time (its
    // component closes its file without its windows), a sound-card run once
    // the thread that opened it has ended (nothing of it can run there any more).
    struct Run {
        const void* pRun = nullptr;
        DWORD dwThread = 0;  // the thread that opened it
        bool bAnyTime = false;  // file input: released also while its thread lives
        bool bHandedOver = false;  // closed by another thread, and now its own thread's to close
        std::function<void()> release;  // closes its card and files and gives the card back, with the lock held
        std::function<void()> closeOnOwner;  // closes it on its own thread, without the lock
    };

    // The claims of this process.
    static CSessionClaims& Instance();

    // Waits while another thread's session holds the card; throws
    // CZOQSessionError at once, naming what holds it, when a session of
    // this thread does. strHolder says what the new holder does with it.
    void TakeCard(const std::string& strHolder, const std::string& strFile);
    void GiveBackCard();
    // For a release, which runs with the lock held.
    void GiveBackCardLocked();

    // The file a run reads, until the run is taken out (ForgetRun, or its release).
    void NoteReading(const void* pRun, const std::string& strFile);
    // Why strOutput may not be written ("the same file as the input" and
    // the input's name): a run of this process reads it; "" otherwise.
    std::string OutputCause(const std::string& strOutput);

    void AddRun(Run run);
    // Takes the run out without releasing it: its own thread closes it.
    void ForgetRun(const void* pRun);
    // From another thread: a file input run, or any run of a thread that
    // has ended, is released there and then, unless another thread already
    // did. TRUE when its thread has ended.
    bool ReleaseFromAnotherThread(const void* pRun, DWORD dwThread);
    // Marks the run as handed over to its own thread, then calls post, both
    // under the lock, which a release of a thread that has ended takes.
    void HandOver(const void* pRun, const std::function<void()>& post);

private:
    CSessionClaims() = default;
    std::function<void()> TakeRunLocked(const void* pRun);
    std::function<void()> HandedOverToLocked(DWORD dwThread) const;

    std::mutex m_lock;
    std::condition_variable m_freed;
    DWORD m_dwCardOwner = 0;
    std::string m_strCardHolder;  // what holds it, in words
    std::vector<Run> m_runs;
    struct Reading {
        const void* pRun;
        std::string strFile;
    };
    std::vector<Reading> m_reading;
    DWORD m_dwProcess = 0;  // the process they belong to
};
