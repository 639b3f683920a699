// Asks the wave services whether the sound card opens for input and for
// output at a given rate: each probe opens the device with a hidden window
// as its callback and closes it again at once.
#pragma once

#include <string>
#include <vector>

#include "afx/Wnd.h"

class CDeviceProbe {
public:
    CDeviceProbe();
    ~CDeviceProbe();
    CDeviceProbe(const CDeviceProbe&) = delete;
    CDeviceProbe& operator=(const CDeviceProbe&) = delete;

    // The rates of the card's set (ZOQAIN_WAVE_RATES), ascending.
    static std::vector<DWORD> Rates();
    UINT InputDevices() const;
    UINT OutputDevices() const;
    // "yes", or what failed.
    std::string TryInput(DWORD dwSampleRate);
    std::string TryOutput(DWORD dwSampleRate);
    // A run at dwSampleRate failed with strError: when the card does not take
    // that rate, the error and a line with the rates it takes.
    static std::string WithRatesTaken(const std::string& strError, DWORD dwSampleRate, bool bInput);

private:
    template <typename Handle, typename OpenCall, typename CloseCall>
    std::string Try(DWORD dwSampleRate, OpenCall open, CloseCall close, const char* pszOpen, const char* pszClose);
    // Dispatches the driver's open and close messages.
    void Drain();

    CWnd m_window;
};
