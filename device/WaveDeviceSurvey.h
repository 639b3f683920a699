/// \file
/// Which rates of the sound card's set open for input and for output, and
/// where one does not, the driver's own reason: each probe opens the device
/// with a hidden window as its callback and closes it again at once.
#pragma once

#include <string>
#include <vector>

#include "afx/Wnd.h"

/// The sound card's rates probed one by one. Every call belongs to the thread
/// that made the survey, whose queue receives the driver's messages.
class ZOQ_API CWaveDeviceSurvey {
public:
    /// One rate of the set: each direction's text is empty where it opened,
    /// else why it did not.
    struct Rate {
        DWORD dwRate;  ///< in Hz
        std::string strInput;  ///< "" or why input did not open
        std::string strOutput;  ///< "" or why output did not open
    };

    /// A survey with its hidden window.
    CWaveDeviceSurvey();
    /// Takes the driver's last messages and destroys the window.
    ~CWaveDeviceSurvey();
    CWaveDeviceSurvey(const CWaveDeviceSurvey&) = delete;
    CWaveDeviceSurvey& operator=(const CWaveDeviceSurvey&) = delete;

    /// The rates of the card's set (ZOQAIN_WAVE_RATES), ascending.
    static std::vector<DWORD> Rates();
    /// Opens input at dwSampleRate and closes it: "" when both succeed, else
    /// the driver's reason (ALSA's text, the setting's refusal of the rate),
    /// or the call and its result where the driver gives none
    /// ("waveInOpen() failed with 4").
    std::string TryInput(DWORD dwSampleRate);
    /// The same for output.
    std::string TryOutput(DWORD dwSampleRate);
    /// Every rate of the set, both directions.
    std::vector<Rate> Survey();

private:
    template <typename Handle, typename OpenCall, typename CloseCall>
    std::string Try(DWORD dwSampleRate, OpenCall open, CloseCall close, const char* pszOpen, const char* pszClose);
    void Drain();

    CWnd m_window;
};
