// The sound driver in use and which of the card's rates open, with the
// driver's reason where a direction does not: the library's survey, as
// zoqain.devices() gives it.
#pragma once

#include <string>
#include <vector>

#include "win/WinTypes.h"

struct DeviceFacts {
    std::string strDriver;
    std::string strDevice;
    std::vector<DWORD> inputRates;
    std::vector<DWORD> outputRates;
    // "" where the direction opened at every rate of the set; else why not.
    std::string strInputError;
    std::string strOutputError;
};

// Probes every rate of the set on the calling thread.
DeviceFacts SurveyDevices();
