// One component run, driven the way a desktop program drives it: a hidden
// window of the package's own receives the notices, the component is its
// child, and a GetMessageA/DispatchMessageA loop on the thread that opened
// the stream moves the blocks. No call here touches Python, so the caller may
// release the interpreter's lock around any of them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "PythonInput.h"
#include "StreamWindow.h"

struct StreamSettings {
    UINT nMode = MODE_FILE_INPUT;
    DWORD dwSampleRate = 8000;
    DWORD dwBufferTime = 20;
    std::string strFile;
    DWORD dwStartOffset = 0;
    DWORD dwByteCount = 0;
};

class CComponentStream {
public:
    enum class Wait { Block, End, Tick };

    // Creates, opens and starts the component; throws CStreamError with the
    // component's text, std::invalid_argument for a block of no sample.
    explicit CComponentStream(const StreamSettings& settings);
    ~CComponentStream();
    CComponentStream(const CComponentStream&) = delete;
    CComponentStream& operator=(const CComponentStream&) = delete;

    // Throws CStreamError when a stream of the mode cannot open beside the
    // streams that are alive in the process.
    static void CheckRoom(UINT nMode);
    // Throws CStreamError while a stream holds one of the library's files,
    // whose readers a file query would share with it.
    static void CheckNoFileStream();

    int BlockSamples() const { return m_nBlockSamples; }
    DWORD SampleRate() const { return m_settings.dwSampleRate; }
    UINT Mode() const { return m_settings.nMode; }
    bool IsClosed() const { return m_bClosed; }
    bool OnOpeningThread() const;

    // Runs the message loop until the next block is in pTarget (BlockSamples
    // floats), the run has ended, or, in the sound-card modes, the watch timer
    // fired. Throws CStreamError when the sound card failed for good.
    Wait WaitForBlock(float* pTarget);
    // Hands one block to WriteBuffer; throws CStreamError with its text.
    void Write(const float* pValues);
    // Stops, waits for the stopped notice, closes: the card is closed, a
    // recording complete and the shared readers free. Safe to repeat.
    void Close();

    void OnComponentNotify(WPARAM wParam, LPARAM lParam);
    void OnTick() { m_bTick = true; }

private:
    void Open();
    void Start();
    bool IsDeviceMode() const;
    bool HoldsFile() const;
    void PumpOne();
    void CheckDriver();
    std::string ErrorText();
    void Release();

    StreamSettings m_settings;
    CStreamWindow m_window;
    CPythonInput m_component;
    CFloatVector m_writeVector;
    int m_nBlockSamples = 0;
    DWORD m_dwThread = 0;
    std::string m_strDriverErrorAtStart;

    float* m_pTarget = nullptr;  // where the next block goes while waiting
    std::deque<std::vector<float>> m_early;  // blocks that came while no one waited
    bool m_bBlockReady = false;
    bool m_bRequestDue = false;
    bool m_bStarted = false;
    bool m_bStopIssued = false;
    bool m_bStopped = false;
    bool m_bTick = false;
    bool m_bClosed = false;
    bool m_bCounted = false;
    LONG m_lStopReason = STOP_REASON_CALLER;
};
