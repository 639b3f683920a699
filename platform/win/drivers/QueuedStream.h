// A device run by a thread of its own, fed from a queue of headers under one
// lock. It takes the headers and the start; the driver's stream moves them
// to and from the card and says how its thread is woken.
#pragma once

#include <mutex>
#include <thread>

#include "win/drivers/WaveDriver.h"

namespace zoq::wave {

class QueuedStream : public Stream {
public:
    using Stream::Stream;

    MMRESULT Add(WAVEHDR* pwh) override;
    MMRESULT Start() override;

protected:
    // Tells the device's thread that something changed; called with m_lock held.
    virtual void Wake() = 0;

    std::mutex m_lock;
    HeaderQueue m_pending;  // input: to record into; output: not yet given to the card
    bool m_bStarted = false;
    bool m_bClosing = false;
    bool m_bFailed = false;
    std::thread m_worker;
};

}  // namespace zoq::wave
