// The waveIn/waveOut front: checks every call once and hands it to the driver
// named by ZOQAIN_WAVE_DRIVER. Handles are numbers that are never reused, so
// a stale handle is always MMSYSERR_INVALHANDLE.
#include "win/WaveApi.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "win/FaultInjection.h"
#include "win/Settings.h"
#include "win/WaveRates.h"
#include "win/drivers/WaveDriver.h"
#include "win/WindowSystem.h"

namespace zoq::wave {

// Links the header through its own lpNext, so nothing is allocated; a header can therefore be in
// one queue at a time and must stay alive until it is popped. No lock is taken here, so threads
// that share a queue must bring their own.
void HeaderQueue::Push(WAVEHDR* pwh)
{
    pwh->lpNext = nullptr;
    if (m_pTail != nullptr)
        m_pTail->lpNext = pwh;
    else
        m_pHead = pwh;
    m_pTail = pwh;
}

WAVEHDR* HeaderQueue::Pop()
{
    WAVEHDR* pwh = m_pHead;
    if (pwh != nullptr) {
        m_pHead = pwh->lpNext;
        // Without this the next Push would link its header behind the one just removed, and Pop
        // would not find it.
        if (m_pHead == nullptr)
            m_pTail = nullptr;
        pwh->lpNext = nullptr;
    }
    return pwh;
}

// Gives a buffer back to the program, undoing what Queue did. Once the flags are stored the
// program may reuse the header, so only its address is used afterwards. The count drops before the
// message is posted, so a window that closes the device on its last buffer is not told
// WAVERR_STILLPLAYING.
void Stream::Complete(WAVEHDR* pwh)
{
    StoreFlags(pwh, (LoadFlags(pwh) & ~WHDR_INQUEUE) | WHDR_DONE);
    m_nQueued.fetch_sub(1, std::memory_order_acq_rel);
    if (m_target.hwndCallback != NULL) {
        UINT nMsg = m_target.direction == Direction::In ? MM_WIM_DATA : MM_WOM_DONE;
        PostMessageA(m_target.hwndCallback, nMsg, m_target.wDevice, reinterpret_cast<LPARAM>(pwh));
    }
}

namespace {

// The setting is read at each call, so a changed variable moves the next open to another driver,
// while devices already open keep the stream they have.
const DriverEntry* CurrentEntry()
{
    return FindDriver(ZoqGetSetting(ZOQ_SETTING_WAVE_DRIVER));
}

// Why no driver answers: the name asked for is none of the table's.
std::string UnknownDriverError()
{
    const char* pszName = ZoqGetSetting(ZOQ_SETTING_WAVE_DRIVER);
    return std::string("unknown wave driver '") + (pszName != nullptr ? pszName : "") +
           "' in ZOQAIN_WAVE_DRIVER; it takes " + DriverNames();
}

// Null only for an unknown driver name. Open turns that into MMSYSERR_NODRIVER, and
// ZoqGetWaveDriverError then supplies the reason.
Driver* CurrentDriver()
{
    const DriverEntry* pEntry = CurrentEntry();
    return pEntry == nullptr ? nullptr : &pEntry->pfnDriver();
}

// What a handle stands for. The direction is kept so that an input handle given to a waveOut call
// is refused, and the reverse.
struct Device {
    Direction direction;
    std::unique_ptr<Stream> pStream;
};

// Guards the device table and g_nNextHandle. It is released before any call into a driver or
// stream that may take long, so one slow open or close does not hold up the other devices.
std::mutex& DeviceLock()
{
    static std::mutex lock;
    return lock;
}

// Never destroyed: a device still open when the process ends keeps its
// thread, which must not find its stream gone.
std::map<uintptr_t, std::shared_ptr<Device>>& Devices()
{
    static auto* pDevices = new std::map<uintptr_t, std::shared_ptr<Device>>;
    return *pDevices;
}

// Starts at 1, so that a NULL handle matches no device. A number is used up even when the driver
// then fails to open.
uintptr_t g_nNextHandle = 1;

// The handle is only looked up as a number and not dereferenced, so any value may be passed. The
// shared pointer keeps the device alive for the caller even if another thread closes it meanwhile.
std::shared_ptr<Device> FindDevice(const void* hDevice, Direction direction)
{
    std::lock_guard<std::mutex> guard(DeviceLock());
    auto it = Devices().find(reinterpret_cast<uintptr_t>(hDevice));
    if (it == Devices().end() || it->second->direction != direction)
        return nullptr;
    return it->second;
}

// The derived fields must agree with the rate: 22050 Hz needs 44100 bytes a second and blocks of 2
// bytes. ZoqMonoWaveFormat fills in a format that meets all of this but the rate list.
bool IsSupportedFormat(const WAVEFORMATEX* pwfx)
{
    DWORD dwRate = pwfx->nSamplesPerSec;
    return pwfx->wFormatTag == WAVE_FORMAT_PCM && pwfx->nChannels == 1 && pwfx->wBitsPerSample == 16 &&
           pwfx->nBlockAlign == 2 && pwfx->nAvgBytesPerSec == 2 * dwRate && ZoqIsWaveRate(dwRate);
}

// There is no error code to return, so an injected fault and an unknown driver both show as no
// devices.
UINT GetNumDevs(const char* pszCall, Direction direction)
{
    if (fault::ShouldFail(pszCall))
        return 0;
    Driver* pDriver = CurrentDriver();
    return pDriver == nullptr ? 0 : pDriver->GetNumDevs(direction);
}

// WAVE_FORMAT_QUERY: whether the device would open in this format; it is
// opened and closed again, and posts nothing.
MMRESULT QueryDriver(Driver& driver, Direction direction, DWORD dwSampleRate)
{
    Stream* pStream = nullptr;
    // No window and handle number 0: Complete has nobody to notify for this stream.
    MMRESULT mmr = driver.Open(StreamTarget{direction, dwSampleRate, NULL, 0}, &pStream);
    if (mmr == MMSYSERR_NOERROR) {
        std::unique_ptr<Stream> pOwned(pStream);
        pOwned->Close();
    }
    return mmr;
}

// The order of the checks decides which error a caller with several mistakes sees: an unknown
// driver is reported before a bad format. The handle is written to phDevice only on success.
MMRESULT Open(const char* pszCall, Direction direction, void** phDevice, UINT uDeviceID, LPCWAVEFORMATEX pwfx,
              DWORD_PTR dwCallback, DWORD fdwOpen)
{
    intptr_t nResult = MMSYSERR_ERROR;
    if (fault::ShouldFail(pszCall, &nResult))
        return static_cast<MMRESULT>(nResult);
    bool bQuery = (fdwOpen & WAVE_FORMAT_QUERY) != 0;
    // A query yields no handle, so it may leave phDevice null.
    if (pwfx == nullptr || (phDevice == nullptr && !bQuery))
        return MMSYSERR_INVALPARAM;
    DWORD dwCallbackType = fdwOpen & CALLBACK_TYPEMASK;
    // Function, thread and event callbacks are refused; notification is by window message or not
    // at all.
    if (dwCallbackType != CALLBACK_WINDOW && dwCallbackType != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    // The id is not passed on to the driver, so 0 and WAVE_MAPPER mean the same device.
    if (uDeviceID != WAVE_MAPPER && uDeviceID != 0)
        return MMSYSERR_BADDEVICEID;
    Driver* pDriver = CurrentDriver();
    if (pDriver == nullptr)
        return MMSYSERR_NODRIVER;
    if (!IsSupportedFormat(pwfx))
        return WAVERR_BADFORMAT;
    if (bQuery)
        return QueryDriver(*pDriver, direction, pwfx->nSamplesPerSec);
    // A window callback with a null window is taken as no callback rather than as an error.
    HWND hwnd = dwCallbackType == CALLBACK_WINDOW ? reinterpret_cast<HWND>(dwCallback) : NULL;
    if (hwnd != NULL && !IsWindow(hwnd))
        return MMSYSERR_INVALPARAM;

    uintptr_t nHandle;
    {
        // The number is drawn before the device exists because the stream carries it in its
        // target, as the wParam of the messages it posts.
        std::lock_guard<std::mutex> guard(DeviceLock());
        nHandle = g_nNextHandle++;
    }
    StreamTarget target{direction, pwfx->nSamplesPerSec, hwnd, static_cast<WPARAM>(nHandle)};
    Stream* pStream = nullptr;
    MMRESULT mmr = pDriver->Open(target, &pStream);
    if (mmr != MMSYSERR_NOERROR)
        return mmr;
    auto pDevice = std::make_shared<Device>(Device{direction, std::unique_ptr<Stream>(pStream)});
    {
        std::lock_guard<std::mutex> guard(DeviceLock());
        // From here on FindDevice knows the handle. The open message is posted later, so a window
        // that uses the handle at once finds its device.
        Devices()[nHandle] = std::move(pDevice);
    }
    *phDevice = reinterpret_cast<void*>(nHandle);
    if (hwnd != NULL)
        PostMessageA(hwnd, direction == Direction::In ? MM_WIM_OPEN : MM_WOM_OPEN, nHandle, 0);
    return MMSYSERR_NOERROR;
}

// The size must match exactly. A null data pointer passes only with a length of 0.
MMRESULT CheckHeader(const WAVEHDR* pwh, UINT cbwh)
{
    if (pwh == nullptr || cbwh != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    if (pwh->lpData == nullptr && pwh->dwBufferLength != 0)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// Preparing only sets a flag that Queue asks for. The other flags are kept, so preparing a header
// twice changes nothing.
MMRESULT Prepare(const char* pszCall, Direction direction, const void* hDevice, WAVEHDR* pwh, UINT cbwh)
{
    intptr_t nResult = MMSYSERR_ERROR;
    if (fault::ShouldFail(pszCall, &nResult))
        return static_cast<MMRESULT>(nResult);
    if (FindDevice(hDevice, direction) == nullptr)
        return MMSYSERR_INVALHANDLE;
    MMRESULT mmr = CheckHeader(pwh, cbwh);
    if (mmr != MMSYSERR_NOERROR)
        return mmr;
    StoreFlags(pwh, LoadFlags(pwh) | WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(const char* pszCall, Direction direction, const void* hDevice, WAVEHDR* pwh, UINT cbwh)
{
    intptr_t nResult = MMSYSERR_ERROR;
    if (fault::ShouldFail(pszCall, &nResult))
        return static_cast<MMRESULT>(nResult);
    if (FindDevice(hDevice, direction) == nullptr)
        return MMSYSERR_INVALHANDLE;
    MMRESULT mmr = CheckHeader(pwh, cbwh);
    if (mmr != MMSYSERR_NOERROR)
        return mmr;
    DWORD dwFlags = LoadFlags(pwh);
    // A queued header still belongs to the driver, which may change its flags at any moment;
    // refusing it keeps the store below from overwriting such a change.
    if (dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    StoreFlags(pwh, dwFlags & ~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

// Serves both waveInAddBuffer and waveOutWrite. A header must be prepared and not queued already,
// since a second Push of it would break the list.
MMRESULT Queue(const char* pszCall, Direction direction, const void* hDevice, WAVEHDR* pwh, UINT cbwh)
{
    intptr_t nResult = MMSYSERR_ERROR;
    if (fault::ShouldFail(pszCall, &nResult))
        return static_cast<MMRESULT>(nResult);
    std::shared_ptr<Device> pDevice = FindDevice(hDevice, direction);
    if (pDevice == nullptr)
        return MMSYSERR_INVALHANDLE;
    MMRESULT mmr = CheckHeader(pwh, cbwh);
    if (mmr != MMSYSERR_NOERROR)
        return mmr;
    DWORD dwFlags = LoadFlags(pwh);
    if (!(dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (direction == Direction::In)
        pwh->dwBytesRecorded = 0;
    // The flag and the count are set before Add, because the driver may complete the buffer on its
    // own thread before Add returns. Set afterwards, they would mark a finished buffer as queued.
    StoreFlags(pwh, (dwFlags & ~WHDR_DONE) | WHDR_INQUEUE);
    Stream& stream = *pDevice->pStream;
    stream.m_nQueued.fetch_add(1, std::memory_order_acq_rel);
    mmr = stream.Add(pwh);
    // The buffer was not taken, so the count and the earlier flags, WHDR_DONE included, are put
    // back. This relies on a failing Add not having called Complete, which would lower the count
    // twice.
    if (mmr != MMSYSERR_NOERROR) {
        stream.m_nQueued.fetch_sub(1, std::memory_order_acq_rel);
        StoreFlags(pwh, dwFlags);
    }
    return mmr;
}

// Shared by start, stop and reset. The local pointer holds the device until the call returns, even
// if Close removes it from the table in the meantime.
template <class Call>
MMRESULT OnStream(const char* pszCall, Direction direction, const void* hDevice, Call call)
{
    intptr_t nResult = MMSYSERR_ERROR;
    if (fault::ShouldFail(pszCall, &nResult))
        return static_cast<MMRESULT>(nResult);
    std::shared_ptr<Device> pDevice = FindDevice(hDevice, direction);
    if (pDevice == nullptr)
        return MMSYSERR_INVALHANDLE;
    return call(*pDevice->pStream);
}

MMRESULT Close(const char* pszCall, Direction direction, const void* hDevice)
{
    intptr_t nResult = MMSYSERR_ERROR;
    if (fault::ShouldFail(pszCall, &nResult))
        return static_cast<MMRESULT>(nResult);
    std::shared_ptr<Device> pDevice;
    {
        std::lock_guard<std::mutex> guard(DeviceLock());
        auto it = Devices().find(reinterpret_cast<uintptr_t>(hDevice));
        if (it == Devices().end() || it->second->direction != direction)
            return MMSYSERR_INVALHANDLE;
        // Every buffer must have come back first. The test and the removal happen under one lock,
        // so of two threads closing the same handle only one gets past it.
        if (it->second->pStream->m_nQueued.load(std::memory_order_acquire) != 0)
            return WAVERR_STILLPLAYING;
        pDevice = std::move(it->second);
        Devices().erase(it);
    }
    Stream& stream = *pDevice->pStream;
    // The handle is already out of the table, so new calls with it fail. The stream object itself
    // lives until the last call still holding the device returns.
    stream.Close();
    const StreamTarget& target = stream.Target();
    if (target.hwndCallback != NULL) {
        UINT nMsg = direction == Direction::In ? MM_WIM_CLOSE : MM_WOM_CLOSE;
        // Posted once the stream is closed. The handle number in the message is only a label by
        // then, as calls with it give MMSYSERR_INVALHANDLE.
        PostMessageA(target.hwndCallback, nMsg, target.wDevice, 0);
    }
    return MMSYSERR_NOERROR;
}

}  // namespace

// Returns the full length without the terminator, so a result of cchBuffer or more means the text
// was cut: "alsa" into 3 bytes stores "al" and returns 4. A null or empty buffer just measures.
size_t CopyText(const std::string& str, char* pszBuffer, size_t cchBuffer)
{
    if (pszBuffer != nullptr && cchBuffer > 0) {
        size_t n = str.size() < cchBuffer - 1 ? str.size() : cchBuffer - 1;
        std::memcpy(pszBuffer, str.data(), n);
        pszBuffer[n] = '\0';
    }
    return str.size();
}
}  // namespace zoq::wave

using zoq::wave::Direction;

// The rate is not checked here but at the open. 22050 gives 44100 bytes a second, as
// IsSupportedFormat expects.
WAVEFORMATEX ZoqMonoWaveFormat(DWORD dwSampleRate)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = dwSampleRate;
    format.nAvgBytesPerSec = 2 * dwSampleRate;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    return format;
}

// The waveIn and waveOut functions from here on add only their direction and their own name, which
// fault injection goes by; the checks are the same for both sides.
UINT waveInGetNumDevs()
{
    return zoq::wave::GetNumDevs("waveInGetNumDevs", Direction::In);
}

// The instance value is ignored, as no callback function exists to receive it.
MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR /*dwInstance*/, DWORD fdwOpen)
{
    return zoq::wave::Open("waveInOpen", Direction::In, reinterpret_cast<void**>(phwi), uDeviceID, pwfx, dwCallback,
                           fdwOpen);
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    return zoq::wave::Prepare("waveInPrepareHeader", Direction::In, hwi, pwh, cbwh);
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    return zoq::wave::Unprepare("waveInUnprepareHeader", Direction::In, hwi, pwh, cbwh);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh)
{
    return zoq::wave::Queue("waveInAddBuffer", Direction::In, hwi, pwh, cbwh);
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    return zoq::wave::OnStream("waveInStart", Direction::In, hwi,
                               [](zoq::wave::Stream& stream) { return stream.Start(); });
}

MMRESULT waveInStop(HWAVEIN hwi)
{
    return zoq::wave::OnStream("waveInStop", Direction::In, hwi,
                               [](zoq::wave::Stream& stream) { return stream.Stop(); });
}

MMRESULT waveInReset(HWAVEIN hwi)
{
    return zoq::wave::OnStream("waveInReset", Direction::In, hwi,
                               [](zoq::wave::Stream& stream) { return stream.Reset(); });
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    return zoq::wave::Close("waveInClose", Direction::In, hwi);
}

UINT waveOutGetNumDevs()
{
    return zoq::wave::GetNumDevs("waveOutGetNumDevs", Direction::Out);
}

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR /*dwInstance*/, DWORD fdwOpen)
{
    return zoq::wave::Open("waveOutOpen", Direction::Out, reinterpret_cast<void**>(phwo), uDeviceID, pwfx, dwCallback,
                           fdwOpen);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh)
{
    return zoq::wave::Prepare("waveOutPrepareHeader", Direction::Out, hwo, pwh, cbwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh)
{
    return zoq::wave::Unprepare("waveOutUnprepareHeader", Direction::Out, hwo, pwh, cbwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh)
{
    return zoq::wave::Queue("waveOutWrite", Direction::Out, hwo, pwh, cbwh);
}

MMRESULT waveOutReset(HWAVEOUT hwo)
{
    return zoq::wave::OnStream("waveOutReset", Direction::Out, hwo,
                               [](zoq::wave::Stream& stream) { return stream.Reset(); });
}

MMRESULT waveOutClose(HWAVEOUT hwo)
{
    return zoq::wave::Close("waveOutClose", Direction::Out, hwo);
}

// Names the driver the setting selects now, which may differ from the one behind a device opened
// earlier. An unknown name gives an empty string, not null.
const char* ZoqWaveDriverName()
{
    const zoq::wave::DriverEntry* pEntry = zoq::wave::CurrentEntry();
    return pEntry == nullptr ? "" : pEntry->pszName;
}

size_t ZoqWaveDeviceName(char* pszBuffer, size_t cchBuffer)
{
    zoq::wave::Driver* pDriver = zoq::wave::CurrentDriver();
    return zoq::wave::CopyText(pDriver == nullptr ? std::string() : pDriver->DeviceName(), pszBuffer, cchBuffer);
}

// The numbers are zeroed first, so an unknown driver reports zeros rather than leaving the
// caller's memory as it was.
void ZoqGetWaveStats(ZoqWaveStats* pStats)
{
    if (pStats == nullptr)
        return;
    *pStats = ZoqWaveStats{0, 0};
    if (zoq::wave::Driver* pDriver = zoq::wave::CurrentDriver())
        pDriver->GetStats(pStats);
}

void ZoqResetWaveStats()
{
    if (zoq::wave::Driver* pDriver = zoq::wave::CurrentDriver())
        pDriver->ResetStats();
}

// With an unknown name there is no driver to ask, so the text is made here and lists the names
// that are accepted.
size_t ZoqGetWaveDriverError(char* pszBuffer, size_t cchBuffer)
{
    zoq::wave::Driver* pDriver = zoq::wave::CurrentDriver();
    const std::string strError = pDriver == nullptr ? zoq::wave::UnknownDriverError() : pDriver->LastError();
    return zoq::wave::CopyText(strError, pszBuffer, cchBuffer);
}
