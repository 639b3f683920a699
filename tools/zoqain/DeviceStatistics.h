// The sound card driver's counts of recovered overruns and underruns, taken
// at one moment, so that a command reports those of its own run.
#pragma once

#include <string>

class CDeviceStatistics {
public:
    CDeviceStatistics();

    std::string OverrunsSince(const CDeviceStatistics& before) const;
    std::string UnderrunsSince(const CDeviceStatistics& before) const;
    // Why the device last failed, or "" when it has not.
    static std::string DriverError();

private:
    static std::string Difference(long long nNow, long long nBefore);

    long long m_nOverruns = -1;
    long long m_nUnderruns = -1;
};
