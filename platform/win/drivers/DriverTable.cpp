// The drivers ZOQAIN_WAVE_DRIVER can name. A new driver is a row here and
// the files that implement it beside this one.
#include "win/drivers/WaveDriver.h"

#include <cstring>

#include "win/drivers/AlsaWaveDriver.h"
#include "win/drivers/VirtualWaveDriver.h"

namespace zoq::wave {

namespace {

// ZOQAIN_WAVE_DRIVER's default (win/Settings.h) names one of them.
const DriverEntry g_drivers[] = {
    {"alsa", &AlsaWaveDriver},
    {"virtual", &VirtualWaveDriver},
};

}  // namespace

const DriverEntry* FindDriver(const char* pszName)
{
    if (pszName == nullptr)
        return nullptr;
    for (const DriverEntry& entry : g_drivers) {
        if (std::strcmp(entry.pszName, pszName) == 0)
            return &entry;
    }
    return nullptr;
}

std::string DriverNames()
{
    std::string strNames;
    for (const DriverEntry& entry : g_drivers)
        strNames += (strNames.empty() ? "" : " or ") + std::string(entry.pszName);
    return strNames;
}

}  // namespace zoq::wave
