// One probe of the card for every caller: zoqain devices and Python's
// devices() say the same reasons.
#include "device/WaveDeviceSurvey.h"

#include "win/WaveApi.h"
#include "win/WaveRates.h"
#include "win/WaveStats.h"

namespace {

std::string DriverError()
{
    // Called with no buffer, the function gives the text's length. The second call gets one more
    // than that, so its closing NUL falls on the string's own terminator.
    std::string strError(ZoqGetWaveDriverError(nullptr, 0), '\0');
    ZoqGetWaveDriverError(&strError[0], strError.size() + 1);
    return strError;
}

// Why a call failed: a rate off the set is the setting's refusal, anything
// else the driver's own text.
std::string Reason(const char* pszCall, MMRESULT result, DWORD dwSampleRate)
{
    std::string strReason;
    if (result == WAVERR_BADFORMAT) {
        strReason.resize(ZoqWaveRateRefusal(dwSampleRate, nullptr, 0));
        ZoqWaveRateRefusal(dwSampleRate, &strReason[0], strReason.size() + 1);
    }
    // Still empty for any result but WAVERR_BADFORMAT, or when the refusal has no text for this
    // rate; only then is the driver asked.
    if (strReason.empty())
        strReason = DriverError();
    return strReason.empty() ? std::string(pszCall) + "() failed with " + std::to_string(result) : strReason;
}

}  // namespace

CWaveDeviceSurvey::CWaveDeviceSurvey()
{
    m_window.CreateEx(0, NULL, "wave device survey", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL);
}

CWaveDeviceSurvey::~CWaveDeviceSurvey()
{
    // Drained while the window still exists, since the messages are fetched by its handle.
    Drain();
    if (m_window.GetSafeHwnd() != NULL)
        m_window.DestroyWindow();
}

std::vector<DWORD> CWaveDeviceSurvey::Rates()
{
    std::vector<DWORD> rates(ZoqGetWaveRates(nullptr, 0));
    // The first call only counts the rates; the second fills the vector, which is then cut to the
    // count it returns.
    rates.resize(ZoqGetWaveRates(rates.data(), rates.size()));
    return rates;
}

std::string CWaveDeviceSurvey::TryInput(DWORD dwSampleRate)
{
    return Try<HWAVEIN>(dwSampleRate, waveInOpen, waveInClose, "waveInOpen", "waveInClose");
}

std::string CWaveDeviceSurvey::TryOutput(DWORD dwSampleRate)
{
    return Try<HWAVEOUT>(dwSampleRate, waveOutOpen, waveOutClose, "waveOutOpen", "waveOutClose");
}

std::vector<CWaveDeviceSurvey::Rate> CWaveDeviceSurvey::Survey()
{
    std::vector<Rate> rates;
    // The braces evaluate left to right, so input is closed again before output is opened.
    for (DWORD dwRate : Rates())
        rates.push_back({dwRate, TryInput(dwRate), TryOutput(dwRate)});
    return rates;
}

template <typename Handle, typename OpenCall, typename CloseCall>
std::string CWaveDeviceSurvey::Try(DWORD dwSampleRate, OpenCall open, CloseCall close, const char* pszOpen,
                                   const char* pszClose)
{
    const WAVEFORMATEX format = ZoqMonoWaveFormat(dwSampleRate);
    Handle hWave = NULL;
    const MMRESULT result =
        open(&hWave, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(m_window.GetSafeHwnd()), 0, CALLBACK_WINDOW);
    // A refused open leaves no handle to close.
    if (result != MMSYSERR_NOERROR)
        return Reason(pszOpen, result, dwSampleRate);
    const MMRESULT closed = close(hWave);
    // Open and close both report to the window; fetching their messages here keeps them from
    // piling up over a survey.
    Drain();
    // A device that opened but did not close counts as failed, with the close call's reason.
    return closed == MMSYSERR_NOERROR ? std::string() : Reason(pszClose, closed, dwSampleRate);
}

void CWaveDeviceSurvey::Drain()
{
    MSG msg;
    // Takes what is already queued and returns without waiting for more.
    while (PeekMessageA(&msg, m_window.GetSafeHwnd(), 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}
