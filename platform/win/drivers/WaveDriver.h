// The one interface between the waveIn/waveOut front (WaveApi.cpp) and a sound
// driver. A new driver is a new file in this folder that implements Driver
// and Stream, and a row in DriverTable.cpp; nothing else changes.
//
// The contract every driver keeps:
//
// - Checking. The front has already checked the handle, the arguments, the
//   format (16-bit mono PCM at a rate of win/WaveRates.h's set) and the header flags
//   before a driver sees a call, and it keeps WHDR_PREPARED and WHDR_INQUEUE.
//   A driver never sees a NULL or unprepared header, nor one already queued.
//
// - Messages and threads. MM_WIM_OPEN / MM_WOM_OPEN are posted by the front on
//   the opening thread once Driver::Open has succeeded. MM_WIM_DATA /
//   MM_WOM_DONE are posted only through Stream::Complete, from the device's own
//   thread, or from the thread calling Reset (or, for the virtual card in
//   stepped mode, from the test's thread); never from inside Add. MM_WIM_CLOSE
//   / MM_WOM_CLOSE are posted by the front after Stream::Close has returned,
//   and Close joins the device's thread first, so the closed message is the
//   device's last message. Every message goes by PostMessageA: a driver never
//   calls into a window and never waits for one.
//
// - Completion. Complete clears WHDR_INQUEUE, sets WHDR_DONE and posts the
//   header's message. Headers complete in the order they were queued. An
//   input header is complete when dwBufferLength bytes are recorded; an output
//   header when its samples have left the device, not when they were copied.
//
// - Reset returns every queued header (input: with what it recorded so far,
//   and recording stops) before it returns, each with its message. Stop
//   (input) halts recording and keeps the queue.
//
// - Handlers. Every Stream call may be made from a window procedure handling
//   one of the device's own messages: none of them waits for the window's
//   thread. Close is called only with no header queued (the front answers
//   WAVERR_STILLPLAYING otherwise).
//
// - Failure for good. A device that fails for good mid-stream (unplugged, or
//   suspended and not resumable) gives back every queued header, records its
//   reason (LastError), and from then on refuses Add and Start with
//   MMSYSERR_NODRIVER, so that nothing spins; Reset and Close still succeed.
//   Transient trouble (an overrun, an underrun) is recovered and counted,
//   never reported as a failure.
//
// - Memory. Add, Complete and the device's thread allocate nothing: queued
//   headers are chained through their own lpNext field.
#pragma once

#include <atomic>
#include <string>

#include "win/WaveApi.h"
#include "win/WaveStats.h"

namespace zoq::wave {

enum class Direction { In, Out };

// What a device is opened for and where its messages go.
struct StreamTarget {
    Direction direction;
    DWORD dwSampleRate;
    HWND hwndCallback;  // NULL with CALLBACK_NULL: nothing is posted
    WPARAM wDevice;  // the device's handle, passed in every message's wParam
};

// A FIFO of headers chained through lpNext; allocates nothing.
class HeaderQueue {
public:
    bool Empty() const { return m_pHead == nullptr; }
    WAVEHDR* Front() const { return m_pHead; }
    void Push(WAVEHDR* pwh);
    WAVEHDR* Pop();

private:
    WAVEHDR* m_pHead = nullptr;
    WAVEHDR* m_pTail = nullptr;
};

// One open device.
class Stream {
public:
    explicit Stream(const StreamTarget& target) : m_target(target) {}
    virtual ~Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Queues a header: to record into (input) or to play (output).
    virtual MMRESULT Add(WAVEHDR* pwh) = 0;
    // Input only: starts and halts recording into the queued headers.
    virtual MMRESULT Start() = 0;
    virtual MMRESULT Stop() = 0;
    virtual MMRESULT Reset() = 0;
    // Ends the device; joins its thread.
    virtual MMRESULT Close() = 0;

    const StreamTarget& Target() const { return m_target; }
    // Headers handed to Add and not yet completed; kept by the front.
    std::atomic<int> m_nQueued{0};

protected:
    // Gives a header back to the program: flags, then its message.
    void Complete(WAVEHDR* pwh);

    const StreamTarget m_target;
};

class Driver {
public:
    virtual ~Driver() = default;
    // 1 when a device for the direction can be opened, else 0.
    virtual UINT GetNumDevs(Direction direction) = 0;
    // Opens the device; on success *ppStream is the new stream.
    virtual MMRESULT Open(const StreamTarget& target, Stream** ppStream) = 0;
    // What the driver plays through, for a person to read ("default", ...).
    virtual std::string DeviceName() = 0;
    virtual void GetStats(ZoqWaveStats* pStats) = 0;
    virtual void ResetStats() = 0;
    virtual std::string LastError() = 0;
};

// Header flags are read and written from more than one thread.
inline DWORD LoadFlags(const WAVEHDR* pwh)
{
    return __atomic_load_n(&pwh->dwFlags, __ATOMIC_ACQUIRE);
}
inline void StoreFlags(WAVEHDR* pwh, DWORD dwFlags)
{
    __atomic_store_n(&pwh->dwFlags, dwFlags, __ATOMIC_RELEASE);
}

// A row of the driver table (DriverTable.cpp).
struct DriverEntry {
    const char* pszName;  // as ZOQAIN_WAVE_DRIVER names it
    Driver& (*pfnDriver)();
};

// The row named pszName; NULL for NULL or a name the table does not hold.
const DriverEntry* FindDriver(const char* pszName);

// The table's names in its order, joined as "alsa or virtual", for the text
// that refuses an unknown name.
std::string DriverNames();

// The copying rule of the Zoq* text queries: at most cchBuffer - 1
// characters and a NUL into pszBuffer; gives str's full length.
size_t CopyText(const std::string& str, char* pszBuffer, size_t cchBuffer);

}  // namespace zoq::wave
