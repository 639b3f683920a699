#include "DeviceSurvey.h"

#include "device/WaveDeviceSurvey.h"
#include "win/WaveStats.h"

namespace {

// One direction's rates that opened, and why the others did not: the reason
// alone when none opened (the card is missing or busy), else the first rate
// that failed with its reason.
void Direction(const CWaveDeviceSurvey::Rate& rate, const std::string& strReason, size_t nRates,
               std::vector<DWORD>& opened, std::string& strError, size_t& nFailed)
{
    if (strReason.empty()) {
        opened.push_back(rate.dwRate);
        return;
    }
    if (nFailed++ == 0)
        strError = std::to_string(rate.dwRate) + " Hz: " + strReason;
    if (nFailed == nRates)
        strError = strReason;
}

}  // namespace

DeviceFacts SurveyDevices()
{
    DeviceFacts facts;
    facts.strDriver = ZoqWaveDriverName();
    facts.strDevice.resize(ZoqWaveDeviceName(nullptr, 0));
    ZoqWaveDeviceName(&facts.strDevice[0], facts.strDevice.size() + 1);
    CWaveDeviceSurvey survey;
    const std::vector<CWaveDeviceSurvey::Rate> rates = survey.Survey();
    size_t nInputFailed = 0;
    size_t nOutputFailed = 0;
    for (const CWaveDeviceSurvey::Rate& rate : rates) {
        Direction(rate, rate.strInput, rates.size(), facts.inputRates, facts.strInputError, nInputFailed);
        Direction(rate, rate.strOutput, rates.size(), facts.outputRates, facts.strOutputError, nOutputFailed);
    }
    return facts;
}
