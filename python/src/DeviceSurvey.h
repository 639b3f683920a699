// Which of the sound card's rates open for input and for output: each probe
// opens the device with a hidden window as its callback and closes it again.
#pragma once

#include <string>
#include <vector>

#include "afx/Wnd.h"

struct DeviceFacts {
    std::string strDriver;
    std::string strDevice;
    std::vector<DWORD> inputRates;
    std::vector<DWORD> outputRates;
};

class CDeviceSurvey {
public:
    CDeviceSurvey();
    ~CDeviceSurvey();
    CDeviceSurvey(const CDeviceSurvey&) = delete;
    CDeviceSurvey& operator=(const CDeviceSurvey&) = delete;

    // The driver in use and the rates of the card's set (ZoqGetWaveRates) that open.
    DeviceFacts Survey();

private:
    // Opens the device at the rate and closes it again.
    template <typename Handle, typename OpenCall, typename CloseCall>
    bool Opens(DWORD dwSampleRate, OpenCall open, CloseCall close);
    // Dispatches the driver's open and close messages.
    void Drain();

    CWnd m_window;
};
