/*
 * Turns the library's survey of the sound card into the words that commands print: an empty reason
 * from the survey means the rate opens and becomes "yes". WithRatesTaken tries the rates through
 * these same answers and compares them with "yes", so that text must stay the same in both places.
 */
#include "DeviceProbe.h"

#include "win/WaveApi.h"

std::vector<DWORD> CDeviceProbe::Rates()
{
    return CWaveDeviceSurvey::Rates();
}

UINT CDeviceProbe::InputDevices() const
{
    return waveInGetNumDevs();
}

UINT CDeviceProbe::OutputDevices() const
{
    return waveOutGetNumDevs();
}

std::string CDeviceProbe::TryInput(DWORD dwSampleRate)
{
    return Answer(m_survey.TryInput(dwSampleRate));
}

std::string CDeviceProbe::TryOutput(DWORD dwSampleRate)
{
    return Answer(m_survey.TryOutput(dwSampleRate));
}

std::string CDeviceProbe::Answer(const std::string& strReason)
{
    return strReason.empty() ? "yes" : "no (" + strReason + ")";
}

std::string CDeviceProbe::WithRatesTaken(const std::string& strError, DWORD dwSampleRate, bool bInput)
{
    CDeviceProbe probe;
    std::string strRates;
    for (DWORD dwRate : Rates()) {
        if ((bInput ? probe.TryInput(dwRate) : probe.TryOutput(dwRate)) != "yes")
            continue;
        // The card opens at the rate asked for, so the rate is not what failed.
        if (dwRate == dwSampleRate)
            return strError;
        strRates += (strRates.empty() ? "" : ", ") + std::to_string(dwRate);
    }
    // A card that opens at no rate has another trouble, which strError tells.
    if (strRates.empty())
        return strError;
    return strError + "\nzoqain: the sound card's " + (bInput ? "input" : "output") + " takes " + strRates +
           " Hz, not " + std::to_string(dwSampleRate) + " Hz";
}
