#include "win/drivers/AlsaWaveDriver.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "win/FaultInjection.h"
#include "win/Settings.h"
#include "win/drivers/QueuedStream.h"

namespace zoq::wave {
namespace {

// libasound is loaded when the driver is first used, not with the platform
// library: a program that opens no device (zoqain info, the file readers)
// does not map it and bind its symbols at every start.
#define ZOQ_ALSA_FUNCTIONS(F)           \
    F(snd_config_copy)                  \
    F(snd_config_delete)                \
    F(snd_config_load)                  \
    F(snd_config_unref)                 \
    F(snd_config_update_ref)            \
    F(snd_input_buffer_open)            \
    F(snd_input_close)                  \
    F(snd_lib_error_set_handler)        \
    F(snd_pcm_close)                    \
    F(snd_pcm_delay)                    \
    F(snd_pcm_drop)                     \
    F(snd_pcm_open)                     \
    F(snd_pcm_open_lconf)               \
    F(snd_pcm_poll_descriptors)         \
    F(snd_pcm_poll_descriptors_count)   \
    F(snd_pcm_poll_descriptors_revents) \
    F(snd_pcm_prepare)                  \
    F(snd_pcm_readi)                    \
    F(snd_pcm_recover)                  \
    F(snd_pcm_resume)                   \
    F(snd_pcm_set_params)               \
    F(snd_pcm_start)                    \
    F(snd_pcm_state)                    \
    F(snd_pcm_writei)                   \
    F(snd_strerror)

struct AlsaLibrary {
    bool bLoaded = false;
    std::string strError;
// The declared name is no expression, and takes no parentheses.
#define ZOQ_ALSA_POINTER(name) decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
    ZOQ_ALSA_FUNCTIONS(ZOQ_ALSA_POINTER)
#undef ZOQ_ALSA_POINTER
};

const char kAlsaLibrary[] = "libasound.so.2";

AlsaLibrary LoadAlsa()
{
    AlsaLibrary library;
    void* pHandle = dlopen(kAlsaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        library.strError = std::string("alsa: cannot load ") + kAlsaLibrary + ": " + dlerror();
        return library;
    }
#define ZOQ_ALSA_LOOKUP(name)                                                      \
    library.name = reinterpret_cast<decltype(&::name)>(dlsym(pHandle, #name));     \
    if (library.name == nullptr) {                                                 \
        library.strError = std::string("alsa: ") + kAlsaLibrary + " lacks " #name; \
        return library;                                                            \
    }
    ZOQ_ALSA_FUNCTIONS(ZOQ_ALSA_LOOKUP)
#undef ZOQ_ALSA_LOOKUP
    // Kept loaded for the process's life, as a linked library would be.
    library.bLoaded = true;
    return library;
}

const AlsaLibrary& Alsa()
{
    static const AlsaLibrary library = LoadAlsa();
    return library;
}

// How much sound libasound buffers ahead of the card.
constexpr unsigned kLatencyMicros = 100000;
// How long a suspended card is given to resume before it counts as gone.
constexpr int kResumeAttempts = 100;
constexpr int kResumeWaitMs = 10;
// How long past its own length an unchanging delay is trusted.
constexpr int kStallSlackMs = 20;

CAlsaWaveDriver& TheDriver();

std::string PcmName()
{
    return ZoqGetSetting(ZOQ_SETTING_ALSA_DEVICE);
}

// A string as a quoted value of ALSA's configuration syntax.
std::string ConfigQuoted(const std::string& str)
{
    std::string strQuoted = "\"";
    for (char c : str) {
        if (c == '"' || c == '\\')
            strQuoted += '\\';
        strQuoted += c;
    }
    return strQuoted + "\"";
}

const char kPluggedPcm[] = "zoqain_plugged";

// Opens the device through ALSA's plug, which converts the rate where the
// device cannot, so that a card that runs only at 48000 Hz takes every rate
// of the set. The plug is defined in a copy of the configuration libasound
// would use, so it finds every PCM that configuration names and needs no
// "plug" entry of its own there.
int OpenPlugged(snd_pcm_t** ppPcm, const std::string& strName, snd_pcm_stream_t stream)
{
    snd_config_t* pTop = nullptr;
    int r = Alsa().snd_config_update_ref(&pTop);
    if (r < 0)
        return r;
    snd_config_t* pLocal = nullptr;
    r = Alsa().snd_config_copy(&pLocal, pTop);
    Alsa().snd_config_unref(pTop);
    if (r < 0)
        return r;
    const std::string strPlug =
        std::string("pcm.") + kPluggedPcm + " { type plug slave.pcm " + ConfigQuoted(strName) + " }\n";
    snd_input_t* pInput = nullptr;
    r = Alsa().snd_input_buffer_open(&pInput, strPlug.data(), static_cast<ssize_t>(strPlug.size()));
    if (r >= 0) {
        r = Alsa().snd_config_load(pLocal, pInput);
        Alsa().snd_input_close(pInput);
    }
    if (r >= 0)
        r = Alsa().snd_pcm_open_lconf(ppPcm, kPluggedPcm, stream, SND_PCM_NONBLOCK, pLocal);
    Alsa().snd_config_delete(pLocal);
    return r;
}

snd_pcm_stream_t PcmStream(Direction direction)
{
    return direction == Direction::In ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

void LibraryMessage(const char* pszFile, int nLine, const char* pszFunction, int nErr, const char* pszFormat, ...)
{
    (void)pszFile;
    (void)nLine;
    char szText[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof szText, pszFormat, args);
    va_end(args);
    std::string strMessage = std::string(pszFunction != nullptr ? pszFunction : "alsa") + ": " + szText;
    if (nErr != 0)
        strMessage += std::string(" (") + Alsa().snd_strerror(nErr) + ")";
    TheDriver().SetLibraryMessage(strMessage);
    TheDriver().SetLastError("alsa: " + strMessage);
}

MMRESULT ResultOfOpenError(int nErr)
{
    switch (-nErr) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return MMSYSERR_NODRIVER;
    case EBUSY: return MMSYSERR_ALLOCATED;
    case EINVAL: return WAVERR_BADFORMAT;
    default: return MMSYSERR_ERROR;
    }
}

class AlsaStream : public QueuedStream {
public:
    AlsaStream(const StreamTarget& target, snd_pcm_t* pPcm, int nWakeFd)
        : QueuedStream(target), m_pPcm(pPcm), m_nWakeFd(nWakeFd)
    {
        int nFds = Alsa().snd_pcm_poll_descriptors_count(pPcm);
        m_fds.resize(1 + (nFds > 0 ? nFds : 0));
        m_fds[0] = pollfd{nWakeFd, POLLIN, 0};
        if (nFds > 0)
            Alsa().snd_pcm_poll_descriptors(pPcm, &m_fds[1], nFds);
        m_worker = std::thread(&AlsaStream::Work, this);
    }

    ~AlsaStream() override
    {
        Alsa().snd_pcm_close(m_pPcm);
        close(m_nWakeFd);
    }

    MMRESULT Stop() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bStarted)
            return MMSYSERR_NOERROR;
        m_bStarted = false;
        Halt();
        // The partly filled block comes back; the rest stay queued.
        WAVEHDR* pwh = m_pending.Front();
        if (pwh != nullptr && pwh->dwBytesRecorded > 0)
            Complete(m_pending.Pop());
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStarted = false;
        if (!m_bFailed)
            Halt();
        GiveBackAll();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Close() override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bClosing = true;
            Wake();
        }
        m_worker.join();
        return MMSYSERR_NOERROR;
    }

private:
    void Wake() override
    {
        uint64_t nOne = 1;
        ssize_t n = write(m_nWakeFd, &nOne, sizeof nOne);
        (void)n;
    }

    void DrainWake()
    {
        uint64_t nCount;
        ssize_t n = read(m_nWakeFd, &nCount, sizeof nCount);
        (void)n;
    }

    // Stops the PCM at once and makes it ready for a new start.
    void Halt()
    {
        Alsa().snd_pcm_drop(m_pPcm);
        Alsa().snd_pcm_prepare(m_pPcm);
        m_nWritten = 0;
        m_nWriteOffset = 0;
        m_nLastDelay = -1;
    }

    void GiveBackAll()
    {
        while (WAVEHDR* pwh = m_playing.Pop())
            Complete(pwh);
        while (WAVEHDR* pwh = m_pending.Pop())
            Complete(pwh);
        m_nWriteOffset = 0;
    }

    // The device failed for good: the flow ends, every header comes back.
    void Fail(int nErr)
    {
        m_bFailed = true;
        m_bStarted = false;
        std::string strError = "alsa: " + PcmName() + ": " + Alsa().snd_strerror(nErr);
        std::string strLibrary = TheDriver().TakeLibraryMessage();
        if (!strLibrary.empty())
            strError += " (" + strLibrary + ")";
        TheDriver().SetLastError(strError);
        Alsa().snd_pcm_drop(m_pPcm);
        GiveBackAll();
    }

    // An xrun or a suspend: recovered (xruns counted). Anything else means
    // the device is gone: false, and the flow has ended.
    bool Recover(int nErr)
    {
        if (nErr == -EAGAIN || nErr == -EINTR)
            return true;
        int r = nErr;
        if (nErr == -EPIPE) {
            if (m_target.direction == Direction::In)
                TheDriver().CountOverrun();
            else
                TheDriver().CountUnderrun();
            r = Alsa().snd_pcm_recover(m_pPcm, nErr, 1);
        } else if (nErr == -ESTRPIPE) {
            r = Resume();
            if (r == 0)
                return true;  // resumed where it stopped
            if (r != -EAGAIN)
                r = Alsa().snd_pcm_prepare(m_pPcm);
        }
        if (r < 0) {
            Fail(r == -EAGAIN ? nErr : r);
            return false;
        }
        // The card ran dry or dropped what it held: what was written is gone
        // from it. A block written in part goes on from where it stopped.
        while (WAVEHDR* pwh = m_playing.Pop())
            Complete(pwh);
        m_nWritten = 0;
        return true;
    }

    // A suspended card is given a while to resume (snd_pcm_recover would
    // wait for it without end); -EAGAIN when it is still away.
    int Resume()
    {
        for (int i = 0; i < kResumeAttempts && !m_bClosing; ++i) {
            int r = Alsa().snd_pcm_resume(m_pPcm);
            if (r != -EAGAIN)
                return r;
            m_lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(kResumeWaitMs));
            m_lock.lock();
        }
        return -EAGAIN;
    }

    // libasound's transfers, each a fault point of its own name giving the
    // armed (negative) error, so that tests reach the recovery paths.
    snd_pcm_sframes_t ReadFrames(void* pData, snd_pcm_uframes_t nFrames)
    {
        intptr_t nResult = -EIO;
        if (fault::ShouldFail("snd_pcm_readi", &nResult))
            return nResult;
        return Alsa().snd_pcm_readi(m_pPcm, pData, nFrames);
    }

    snd_pcm_sframes_t WriteFrames(const void* pData, snd_pcm_uframes_t nFrames)
    {
        intptr_t nResult = -EIO;
        if (fault::ShouldFail("snd_pcm_writei", &nResult))
            return nResult;
        return Alsa().snd_pcm_writei(m_pPcm, pData, nFrames);
    }

    // Input: reads into the oldest queued header; true when more may follow
    // at once.
    bool Capture()
    {
        WAVEHDR* pwh = m_pending.Front();
        if (Alsa().snd_pcm_state(m_pPcm) == SND_PCM_STATE_PREPARED) {
            int r = Alsa().snd_pcm_start(m_pPcm);
            if (r < 0)
                return Recover(r);
        }
        snd_pcm_uframes_t nWanted = (pwh->dwBufferLength - pwh->dwBytesRecorded) / 2;
        if (nWanted == 0) {
            Complete(m_pending.Pop());
            return true;
        }
        snd_pcm_sframes_t n = ReadFrames(pwh->lpData + pwh->dwBytesRecorded, nWanted);
        if (n <= 0)
            return n < 0 && n != -EAGAIN && Recover(static_cast<int>(n));
        pwh->dwBytesRecorded += static_cast<DWORD>(n) * 2;
        if (static_cast<snd_pcm_uframes_t>(n) == nWanted)
            Complete(m_pending.Pop());
        return true;
    }

    // Output: copies the pending headers into the PCM as far as it has room;
    // true when it wrote something.
    bool Write()
    {
        bool bWrote = false;
        while (WAVEHDR* pwh = m_pending.Front()) {
            snd_pcm_uframes_t nLeft = (pwh->dwBufferLength / 2) - m_nWriteOffset / 2;
            snd_pcm_sframes_t n = nLeft == 0 ? 0 : WriteFrames(pwh->lpData + m_nWriteOffset, nLeft);
            if (n == -EAGAIN)
                break;
            if (n < 0) {
                if (!Recover(static_cast<int>(n)))
                    return false;
                continue;
            }
            if (n > 0) {
                bWrote = true;
                m_nLastDelay = -1;
            }
            m_nWritten += n;
            m_nWriteOffset += static_cast<DWORD>(n) * 2;
            if (static_cast<snd_pcm_uframes_t>(n) < nLeft)
                break;
            // Written whole: it waits until the card has played up to its end.
            m_pending.Pop();
            pwh->reserved = static_cast<DWORD_PTR>(m_nWritten);
            m_playing.Push(pwh);
            m_nWriteOffset = 0;
        }
        // Less than the start threshold: start the card by hand.
        if (!m_playing.Empty() && m_pending.Empty() && Alsa().snd_pcm_state(m_pPcm) == SND_PCM_STATE_PREPARED) {
            int r = Alsa().snd_pcm_start(m_pPcm);
            if (r < 0)
                Recover(r);
        }
        return bWrote;
    }

    int PcmDelay(snd_pcm_sframes_t* pnDelay)
    {
        intptr_t nResult = -EIO;
        if (fault::ShouldFail("snd_pcm_delay", &nResult))
            return static_cast<int>(nResult);
        return Alsa().snd_pcm_delay(m_pPcm, pnDelay);
    }

    // Output: the frames not yet played; -1 when the card has run dry.
    snd_pcm_sframes_t Delay()
    {
        snd_pcm_sframes_t nDelay = 0;
        int r = PcmDelay(&nDelay);
        if (r == -EPIPE)
            return -1;
        // A card back from a suspend still holds what it had: ask again
        // rather than take it for run dry.
        if (r < 0 && Recover(r))
            r = PcmDelay(&nDelay);
        if (r < 0)
            return -1;
        return nDelay < 0 ? 0 : nDelay;
    }

    // Output, nothing more to write: a delay that has not fallen for longer
    // than it lasts is sound a plugin holds back (a resampler's last
    // fraction), not sound still to play.
    bool Stalled(snd_pcm_sframes_t nDelay)
    {
        auto now = std::chrono::steady_clock::now();
        if (nDelay != m_nLastDelay || !m_pending.Empty()) {
            m_nLastDelay = nDelay;
            m_tDelaySince = now;
            return false;
        }
        auto tLasts = std::chrono::microseconds(nDelay * 1000000 / m_target.dwSampleRate);
        return now - m_tDelaySince > tLasts + std::chrono::milliseconds(kStallSlackMs);
    }

    // Output: returns the headers whose samples have left the device; the
    // time in ms until the next one will have, or -1 when none is playing.
    int ReturnPlayed()
    {
        if (m_playing.Empty())
            return -1;
        snd_pcm_sframes_t nDelay = Delay();
        if (m_bFailed)
            return -1;
        bool bRanDry = nDelay < 0 || Stalled(nDelay);
        int64_t nPlayed = bRanDry ? m_nWritten : m_nWritten - (nDelay > m_nWritten ? m_nWritten : nDelay);
        while (WAVEHDR* pwh = m_playing.Front()) {
            if (static_cast<int64_t>(pwh->reserved) > nPlayed)
                break;
            Complete(m_playing.Pop());
        }
        // All played: the card runs dry unless the program gives more soon;
        // if it does, that gap is an underrun, counted when it is recovered.
        if (m_playing.Empty() && m_pending.Empty())
            return -1;
        if (bRanDry) {
            Recover(-EPIPE);
            return 0;
        }
        if (m_playing.Empty())
            return -1;
        int64_t nFrames = static_cast<int64_t>(m_playing.Front()->reserved) - nPlayed;
        return static_cast<int>(nFrames * 1000 / m_target.dwSampleRate) + 1;
    }

    // Sleeps until a wake-up, the PCM's readiness (when bPcm) or the timeout.
    void Wait(bool bPcm, int nTimeoutMs, std::unique_lock<std::mutex>& lock)
    {
        nfds_t nFds = bPcm ? m_fds.size() : 1;
        lock.unlock();
        int nReady = poll(m_fds.data(), nFds, nTimeoutMs);
        DrainWake();
        lock.lock();
        // Plugins (pulse, ...) want their events taken through libasound.
        if (bPcm && nReady > 0) {
            unsigned short nEvents = 0;
            Alsa().snd_pcm_poll_descriptors_revents(m_pPcm, &m_fds[1], static_cast<unsigned>(nFds - 1), &nEvents);
        }
    }

    void Work()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_bClosing) {
            if (m_bFailed) {
                Wait(false, -1, lock);
                continue;
            }
            if (m_target.direction == Direction::In) {
                bool bActive = m_bStarted && !m_pending.Empty();
                if (bActive && Capture())
                    continue;
                Wait(bActive && !m_bFailed, -1, lock);
            } else {
                bool bWrote = Write();
                int nTimeoutMs = m_bFailed ? -1 : ReturnPlayed();
                if (bWrote || nTimeoutMs == 0)
                    continue;
                Wait(!m_pending.Empty() && !m_bFailed, nTimeoutMs, lock);
            }
        }
    }

    snd_pcm_t* const m_pPcm;
    const int m_nWakeFd;
    std::vector<pollfd> m_fds;

    HeaderQueue m_playing;  // output: written, not yet played
    int64_t m_nWritten = 0;
    snd_pcm_sframes_t m_nLastDelay = -1;
    std::chrono::steady_clock::time_point m_tDelaySince;
    DWORD m_nWriteOffset = 0;
};

// Never destroyed: device threads still running at exit count into it.
CAlsaWaveDriver& TheDriver()
{
    static auto* pDriver = new CAlsaWaveDriver;
    return *pDriver;
}

}  // namespace

CAlsaWaveDriver::CAlsaWaveDriver()
{
    if (Alsa().bLoaded)
        Alsa().snd_lib_error_set_handler(&LibraryMessage);
}

UINT CAlsaWaveDriver::GetNumDevs(Direction direction)
{
    if (!Alsa().bLoaded) {
        SetLastError(Alsa().strError);
        return 0;
    }
    snd_pcm_t* pPcm = nullptr;
    int r = Alsa().snd_pcm_open(&pPcm, PcmName().c_str(), PcmStream(direction), SND_PCM_NONBLOCK);
    if (r < 0) {
        SetLastError("alsa: cannot open " + PcmName() + ": " + Alsa().snd_strerror(r));
        return 0;
    }
    Alsa().snd_pcm_close(pPcm);
    return 1;
}

MMRESULT CAlsaWaveDriver::Open(const StreamTarget& target, Stream** ppStream)
{
    if (!Alsa().bLoaded) {
        SetLastError(Alsa().strError);
        return MMSYSERR_NODRIVER;
    }
    std::string strName = PcmName();
    snd_pcm_t* pPcm = nullptr;
    int r = OpenPlugged(&pPcm, strName, PcmStream(target.direction));
    if (r < 0) {
        SetLastError("alsa: cannot open " + strName + ": " + Alsa().snd_strerror(r));
        return ResultOfOpenError(r);
    }
    r = Alsa().snd_pcm_set_params(pPcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, target.dwSampleRate, 1,
                                  kLatencyMicros);
    if (r < 0) {
        SetLastError("alsa: " + strName + " refuses 16-bit mono at " + std::to_string(target.dwSampleRate) +
                     " Hz: " + Alsa().snd_strerror(r));
        Alsa().snd_pcm_close(pPcm);
        return WAVERR_BADFORMAT;
    }
    int nWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (nWakeFd < 0) {
        SetLastError(std::string("alsa: eventfd: ") + std::strerror(errno));
        Alsa().snd_pcm_close(pPcm);
        return MMSYSERR_NOMEM;
    }
    *ppStream = new AlsaStream(target, pPcm, nWakeFd);
    return MMSYSERR_NOERROR;
}

std::string CAlsaWaveDriver::DeviceName()
{
    return PcmName();
}

void CAlsaWaveDriver::GetStats(ZoqWaveStats* pStats)
{
    pStats->nOverruns = m_nOverruns.load(std::memory_order_relaxed);
    pStats->nUnderruns = m_nUnderruns.load(std::memory_order_relaxed);
}

void CAlsaWaveDriver::ResetStats()
{
    m_nOverruns.store(0, std::memory_order_relaxed);
    m_nUnderruns.store(0, std::memory_order_relaxed);
}

std::string CAlsaWaveDriver::LastError()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strLastError;
}

void CAlsaWaveDriver::SetLastError(const std::string& strError)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_strLastError = strError;
}

std::string CAlsaWaveDriver::TakeLibraryMessage()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::string str;
    str.swap(m_strLibraryMessage);
    return str;
}

void CAlsaWaveDriver::SetLibraryMessage(const std::string& strMessage)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_strLibraryMessage = strMessage;
}

Driver& AlsaWaveDriver()
{
    return TheDriver();
}

}  // namespace zoq::wave
