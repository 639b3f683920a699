// The real sound card through libasound. One thread per open device moves
// the queued headers to and from the PCM named by ZOQAIN_ALSA_DEVICE
// ("default" when unset). libasound resamples, so the three rates work on
// cards that run only at 44100 or 48000 Hz. Overruns and underruns are
// recovered and counted; libasound's own messages go to the driver's last
// error, never to standard error.
#pragma once

#include <atomic>
#include <mutex>

#include "win/drivers/WaveDriver.h"

namespace zoq::wave {

class CAlsaWaveDriver : public Driver {
public:
    CAlsaWaveDriver();

    UINT GetNumDevs(Direction direction) override;
    MMRESULT Open(const StreamTarget& target, Stream** ppStream) override;
    std::string DeviceName() override;
    void GetStats(ZoqWaveStats* pStats) override;
    void ResetStats() override;
    std::string LastError() override;

    // Called by the streams.
    void CountOverrun() { m_nOverruns.fetch_add(1, std::memory_order_relaxed); }
    void CountUnderrun() { m_nUnderruns.fetch_add(1, std::memory_order_relaxed); }
    void SetLastError(const std::string& strError);
    // The message libasound reported last, taken and cleared.
    std::string TakeLibraryMessage();
    void SetLibraryMessage(const std::string& strMessage);

private:
    std::atomic<unsigned long> m_nOverruns{0};
    std::atomic<unsigned long> m_nUnderruns{0};
    std::mutex m_lock;
    std::string m_strLastError;
    std::string m_strLibraryMessage;
};

// The one instance, for the driver table.
Driver& AlsaWaveDriver();

}  // namespace zoq::wave
