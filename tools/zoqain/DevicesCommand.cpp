/*
 * Prints the wave driver, its device, the device counts and one line for each rate, which is tried
 * for input and for output while the command runs. One successful opening in either direction is
 * enough for exit status 0; otherwise the driver's last error, if there is one, goes to standard
 * error and the status is 1.
 */
#include "DevicesCommand.h"

#include <cstdio>
#include <string>

#include "ArgParser.h"
#include "DeviceProbe.h"
#include "DeviceStatistics.h"
#include "win/WaveStats.h"

namespace {
std::string DeviceName()
{
    // Starts as an empty string, so the result is a valid text even if the call writes nothing.
    char szName[256] = "";
    ZoqWaveDeviceName(szName, sizeof szName);
    return szName;
}
}  // namespace

CDevicesCommand::CDevicesCommand()
    : CCommand({"devices",
                "the sound card driver and what it opens",
                "",
                0,
                0,
                "Prints the wave driver in use (ZOQAIN_WAVE_DRIVER: alsa or virtual), its\n"
                "device (the ALSA PCM of ZOQAIN_ALSA_DEVICE, or virtual), the number of\n"
                "input and output devices, and whether input and output open at each rate\n"
                "of ZOQAIN_WAVE_RATES (by default 8000, 11025, 16000, 22050, 32000, 44100\n"
                "and 48000 Hz), with the driver's own reason where one does not (ALSA's\n"
                "text). Exits with 1, the driver's reason on standard error, when no device\n"
                "opens at all.\n",
                {}})
{
}

int CDevicesCommand::Run(const CArgParser& /*args*/)
{
    CDeviceProbe probe;
    const std::string strDriver = ZoqWaveDriverName();
    std::printf("driver: %s\n", strDriver.empty() ? "none" : strDriver.c_str());
    std::printf("device: %s\n", strDriver.empty() ? "none" : DeviceName().c_str());
    std::printf("input devices: %u\n", probe.InputDevices());
    std::printf("output devices: %u\n", probe.OutputDevices());
    bool bAnyOpened = false;
    for (DWORD dwRate : CDeviceProbe::Rates()) {
        const std::string strInput = probe.TryInput(dwRate);
        const std::string strOutput = probe.TryOutput(dwRate);
        // The answers are compared with CDeviceProbe's exact "yes"; a refusal carries its reason
        // and never equals it.
        bAnyOpened = bAnyOpened || strInput == "yes" || strOutput == "yes";
        std::printf("%5u Hz: input %s, output %s\n", dwRate, strInput.c_str(), strOutput.c_str());
    }
    if (bAnyOpened)
        return 0;
    const std::string strDriverError = CDeviceStatistics::DriverError();
    // Standard output is flushed first, so that the table comes before the error where both go to
    // one place.
    std::fflush(stdout);
    std::fprintf(stderr, "zoqain: no sound device opens%s%s\n", strDriverError.empty() ? "" : ": ",
                 strDriverError.c_str());
    return 1;
}
