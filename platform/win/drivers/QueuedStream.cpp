/*
 * Queues headers and notes the start under the lock the device's thread shares, then wakes that
 * thread; a failed stream refuses both.
 */
#include "win/drivers/QueuedStream.h"

namespace zoq::wave {

MMRESULT QueuedStream::Add(WAVEHDR* pwh)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bFailed)
        return MMSYSERR_NODRIVER;
    m_pending.Push(pwh);
    Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT QueuedStream::Start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bFailed)
        return MMSYSERR_NODRIVER;
    m_bStarted = true;
    Wake();
    return MMSYSERR_NOERROR;
}

}  // namespace zoq::wave
