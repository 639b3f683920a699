#include "DeviceProbe.h"

#include "win/WaveApi.h"

namespace {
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

std::string Failed(const char* pszCall, MMRESULT result)
{
    return std::string("no (") + pszCall + "() failed with " + std::to_string(result) + ")";
}
}  // namespace

CDeviceProbe::CDeviceProbe() { m_window.CreateEx(0, NULL, "zoqain devices", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL); }

CDeviceProbe::~CDeviceProbe()
{
    Drain();
    if (m_window.GetSafeHwnd() != NULL)
        m_window.DestroyWindow();
}

UINT CDeviceProbe::InputDevices() const { return waveInGetNumDevs(); }

UINT CDeviceProbe::OutputDevices() const { return waveOutGetNumDevs(); }

std::string CDeviceProbe::TryInput(DWORD dwSampleRate)
{
    const WAVEFORMATEX format = MonoFormat(dwSampleRate);
    HWAVEIN hWaveIn = NULL;
    const MMRESULT result = waveInOpen(&hWaveIn, WAVE_MAPPER, &format,
                                       reinterpret_cast<DWORD_PTR>(m_window.GetSafeHwnd()), 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR)
        return Failed("waveInOpen", result);
    const MMRESULT closed = waveInClose(hWaveIn);
    Drain();
    return closed == MMSYSERR_NOERROR ? "yes" : Failed("waveInClose", closed);
}

std::string CDeviceProbe::TryOutput(DWORD dwSampleRate)
{
    const WAVEFORMATEX format = MonoFormat(dwSampleRate);
    HWAVEOUT hWaveOut = NULL;
    const MMRESULT result = waveOutOpen(&hWaveOut, WAVE_MAPPER, &format,
                                        reinterpret_cast<DWORD_PTR>(m_window.GetSafeHwnd()), 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR)
        return Failed("waveOutOpen", result);
    const MMRESULT closed = waveOutClose(hWaveOut);
    Drain();
    return closed == MMSYSERR_NOERROR ? "yes" : Failed("waveOutClose", closed);
}

void CDeviceProbe::Drain()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}
