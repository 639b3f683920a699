// zoqain's words on the sound card: the library's survey of its rates, and
// the rates a failed run could have had.
#pragma once

#include <string>
#include <vector>

#include "device/WaveDeviceSurvey.h"

class CDeviceProbe {
public:
    // The rates of the card's set (ZOQAIN_WAVE_RATES), ascending.
    static std::vector<DWORD> Rates();
    UINT InputDevices() const;
    UINT OutputDevices() const;
    // "yes", or "no (the driver's reason)".
    std::string TryInput(DWORD dwSampleRate);
    std::string TryOutput(DWORD dwSampleRate);
    // A run at dwSampleRate failed with strError: when the card does not take
    // that rate, the error and a line with the rates it takes.
    static std::string WithRatesTaken(const std::string& strError, DWORD dwSampleRate, bool bInput);

private:
    static std::string Answer(const std::string& strReason);

    CWaveDeviceSurvey m_survey;
};
