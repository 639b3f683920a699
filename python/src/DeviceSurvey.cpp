/*
 * Probes the wave devices by opening and closing them at the listed rates, with a hidden window
 * receiving their messages. Survey gathers the names and the rates, Opens makes one probe, and
 * Drain empties the window's queue. That queue belongs to the thread that constructed the object,
 * so Survey must run there.
 */
#include "DeviceSurvey.h"

#include "win/WaveApi.h"
#include "win/WaveRates.h"
#include "win/WaveStats.h"

CDeviceSurvey::CDeviceSurvey() { m_window.CreateEx(0, NULL, "zoqain python devices", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL); }

CDeviceSurvey::~CDeviceSurvey()
{
    Drain();
    if (m_window.GetSafeHwnd() != NULL)
        m_window.DestroyWindow();
}

DeviceFacts CDeviceSurvey::Survey()
{
    DeviceFacts facts;
    facts.strDriver = ZoqWaveDriverName();
    // The first call only measures. For "default" it gives 7, and the second call gets 8 so that
    // the NUL fits.
    facts.strDevice.resize(ZoqWaveDeviceName(nullptr, 0));
    ZoqWaveDeviceName(&facts.strDevice[0], facts.strDevice.size() + 1);
    std::vector<DWORD> rates(ZoqGetWaveRates(nullptr, 0));
    rates.resize(ZoqGetWaveRates(rates.data(), rates.size()));
    for (const DWORD dwRate : rates) {
        if (waveInGetNumDevs() > 0 && Opens<HWAVEIN>(dwRate, waveInOpen, waveInClose))
            facts.inputRates.push_back(dwRate);
        if (waveOutGetNumDevs() > 0 && Opens<HWAVEOUT>(dwRate, waveOutOpen, waveOutClose))
            facts.outputRates.push_back(dwRate);
    }
    return facts;
}

template <typename Handle, typename OpenCall, typename CloseCall>
bool CDeviceSurvey::Opens(DWORD dwSampleRate, OpenCall open, CloseCall close)
{
    const WAVEFORMATEX format = ZoqMonoWaveFormat(dwSampleRate);
    Handle hWave = NULL;
    if (open(&hWave, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(m_window.GetSafeHwnd()), 0,
             CALLBACK_WINDOW) != MMSYSERR_NOERROR)
        return false;
    // A rate counts only if the device also closes properly.
    const bool bClosed = close(hWave) == MMSYSERR_NOERROR;
    Drain();
    return bClosed;
}

void CDeviceSurvey::Drain()
{
    // Takes what is already queued for this window and never waits for more.
    MSG msg;
    while (PeekMessageA(&msg, m_window.GetSafeHwnd(), 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}
