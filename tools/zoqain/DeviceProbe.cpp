/*
 * Finds out which sample rates the sound card accepts by really opening a device at a rate and
 * closing it again. TryInput and TryOutput share the template Try, which passes the hidden window
 * as the callback target and empties the message queue after an open that succeeded.
 * WithRatesTaken repeats the test over all of Rates to explain a failed run.
 */
#include "DeviceProbe.h"

#include "win/WaveApi.h"
#include "win/WaveRates.h"

namespace {
std::string Failed(const char* pszCall, MMRESULT result)
{
    return std::string("no (") + pszCall + "() failed with " + std::to_string(result) + ")";
}
}  // namespace

CDeviceProbe::CDeviceProbe() { m_window.CreateEx(0, NULL, "zoqain devices", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL); }

CDeviceProbe::~CDeviceProbe()
{
    // Messages still queued are dispatched while their window exists.
    Drain();
    if (m_window.GetSafeHwnd() != NULL)
        m_window.DestroyWindow();
}

std::vector<DWORD> CDeviceProbe::Rates()
{
    // The first call, with no buffer, gives the count to allocate. The second fills the buffer,
    // and its own count sets the final size.
    std::vector<DWORD> rates(ZoqGetWaveRates(nullptr, 0));
    rates.resize(ZoqGetWaveRates(rates.data(), rates.size()));
    return rates;
}

UINT CDeviceProbe::InputDevices() const { return waveInGetNumDevs(); }

UINT CDeviceProbe::OutputDevices() const { return waveOutGetNumDevs(); }

std::string CDeviceProbe::TryInput(DWORD dwSampleRate)
{
    return Try<HWAVEIN>(dwSampleRate, waveInOpen, waveInClose, "waveInOpen", "waveInClose");
}

std::string CDeviceProbe::TryOutput(DWORD dwSampleRate)
{
    return Try<HWAVEOUT>(dwSampleRate, waveOutOpen, waveOutClose, "waveOutOpen", "waveOutClose");
}

template <typename Handle, typename OpenCall, typename CloseCall>
std::string CDeviceProbe::Try(DWORD dwSampleRate, OpenCall open, CloseCall close, const char* pszOpen,
                              const char* pszClose)
{
    const WAVEFORMATEX format = ZoqMonoWaveFormat(dwSampleRate);
    Handle hWave = NULL;
    const MMRESULT result =
        open(&hWave, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(m_window.GetSafeHwnd()), 0, CALLBACK_WINDOW);
    // A failed open leaves no handle to close, so this returns before close and Drain.
    if (result != MMSYSERR_NOERROR)
        return Failed(pszOpen, result);
    const MMRESULT closed = close(hWave);
    // Takes out the messages that the open and the close posted, so they do not pile up from one
    // probe to the next.
    Drain();
    return closed == MMSYSERR_NOERROR ? "yes" : Failed(pszClose, closed);
}

// If only 44100 and 48000 open and 16000 was asked for, the added line ends with "takes 44100,
// 48000 Hz, not 16000 Hz".
std::string CDeviceProbe::WithRatesTaken(const std::string& strError, DWORD dwSampleRate, bool bInput)
{
    CDeviceProbe probe;
    std::string strRates;
    for (DWORD dwRate : Rates()) {
        if ((bInput ? probe.TryInput(dwRate) : probe.TryOutput(dwRate)) != "yes")
            continue;
        // The rate that was asked for does open, so it is not what made the run fail, and the
        // error goes back unchanged.
        if (dwRate == dwSampleRate)
            return strError;
        strRates += (strRates.empty() ? "" : ", ") + std::to_string(dwRate);
    }
    // A card that opens at no rate has another trouble, which strError tells.
    if (strRates.empty())
        return strError;
    return strError + "\nzoqain: the sound card's " + (bInput ? "input" : "output") + " takes " + strRates +
           " Hz, not " + std::to_string(dwSampleRate) + " Hz";
}

void CDeviceProbe::Drain()
{
    MSG msg;
    // The null window takes the messages of every window of the calling thread, not just
    // m_window's. The loop ends when the queue is empty and does not wait.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}
