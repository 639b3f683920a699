// One stream of the package: a session of the library's, and what Python
// asks of it. No call here touches Python, so the caller may release the
// interpreter's lock around any of them.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "component/ZOQSession.h"

class CComponentStream {
public:
    enum class Wait { Block, End, Tick };

    // Opens and starts the session; throws CZOQSessionError, and
    // std::invalid_argument for a block of no sample.
    explicit CComponentStream(const CZOQSession::Settings& settings);
    CComponentStream(const CComponentStream&) = delete;
    CComponentStream& operator=(const CComponentStream&) = delete;

    int BlockSamples() const { return m_nBlockSamples; }
    DWORD SampleRate() const { return m_dwSampleRate; }
    bool IsClosed() const;
    // What the stream was opened as, for its repr.
    UINT Mode() const { return m_nMode; }
    const std::string& File() const { return m_strFile; }
    // The facts of the file read or played (all zero for the other modes), as
    // the session found them when it opened.
    const ZOQFILEFACTS& Facts() const { return m_facts; }

    // Waits until the next block is in pTarget (BlockSamples floats), the run
    // has ended (the stream is then closed), or, in the sound-card modes,
    // 50 ms have passed, so that the caller can look at Ctrl-C. Throws
    // CZOQSessionError for a failed read or card, once closed.
    Wait WaitForBlock(float* pTarget);
    // Fills up to nRows rows of BlockSamples floats from pRows on, holding
    // the stream once for all of them; *pnFilled tells how many. Block when
    // every row is filled, else what ended the filling, as WaitForBlock tells it.
    Wait FillRows(float* pRows, size_t nRows, size_t* pnFilled);
    // Writes nSamples values; throws CStreamError once closed, CZOQSessionError for a failed write.
    void Write(const float* pValues, int nSamples);
    // Stops, waits for the stop, closes: the card is closed, a recording
    // complete and the card free. Safe to repeat. On another thread than
    // the opening one the stream lets its session go: a file input closes
    // its file at once, and the opening thread ends
    // the rest when it next pumps (a thread that has ended, never).
    void Close();
    // Ends a run that did not succeed, as CZOQSession::Abandon does; closes as Close does.
    void Abandon();

private:
    // Held while the session is used, so that a close from another thread
    // waits for the opening thread's wait or write to end.
    mutable std::mutex m_use;
    std::unique_ptr<CZOQSession> m_pSession;
    int m_nBlockSamples = 0;
    ZOQFILEFACTS m_facts = {};
    DWORD m_dwSampleRate = 0;
    DWORD m_dwWait = CZOQSession::kWaitForever;
    DWORD m_dwThread = 0;
    UINT m_nMode = 0;
    std::string m_strFile;
};
