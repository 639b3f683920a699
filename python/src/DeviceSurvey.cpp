#include "DeviceSurvey.h"

#include "win/WaveApi.h"
#include "win/WaveStats.h"

namespace {
const DWORD kCardRates[] = {8000, 11025, 22050};

WAVEFORMATEX MonoFormat(DWORD dwSampleRate)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = dwSampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = dwSampleRate * 2;
    return format;
}
}  // namespace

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
    facts.strDevice.resize(ZoqWaveDeviceName(nullptr, 0));
    ZoqWaveDeviceName(&facts.strDevice[0], facts.strDevice.size() + 1);
    for (const DWORD dwRate : kCardRates) {
        if (waveInGetNumDevs() > 0 && InputOpens(dwRate))
            facts.inputRates.push_back(dwRate);
        if (waveOutGetNumDevs() > 0 && OutputOpens(dwRate))
            facts.outputRates.push_back(dwRate);
    }
    return facts;
}

bool CDeviceSurvey::InputOpens(DWORD dwSampleRate)
{
    const WAVEFORMATEX format = MonoFormat(dwSampleRate);
    HWAVEIN hWave = NULL;
    if (waveInOpen(&hWave, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(m_window.GetSafeHwnd()), 0,
                   CALLBACK_WINDOW) != MMSYSERR_NOERROR)
        return false;
    const bool bClosed = waveInClose(hWave) == MMSYSERR_NOERROR;
    Drain();
    return bClosed;
}

bool CDeviceSurvey::OutputOpens(DWORD dwSampleRate)
{
    const WAVEFORMATEX format = MonoFormat(dwSampleRate);
    HWAVEOUT hWave = NULL;
    if (waveOutOpen(&hWave, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(m_window.GetSafeHwnd()), 0,
                    CALLBACK_WINDOW) != MMSYSERR_NOERROR)
        return false;
    const bool bClosed = waveOutClose(hWave) == MMSYSERR_NOERROR;
    Drain();
    return bClosed;
}

void CDeviceSurvey::Drain()
{
    MSG msg;
    while (PeekMessageA(&msg, m_window.GetSafeHwnd(), 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}
