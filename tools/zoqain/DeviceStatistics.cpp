/*
 * Takes a snapshot of the driver's two counters when constructed, and reports the growth between
 * two snapshots as text. Make one object before a run and another after it, then ask the later one
 * with the earlier as the argument.
 */
#include "DeviceStatistics.h"

#include "win/WaveStats.h"

CDeviceStatistics::CDeviceStatistics()
{
    ZoqWaveStats stats = {};
    ZoqGetWaveStats(&stats);
    m_nOverruns = static_cast<long long>(stats.nOverruns);
    m_nUnderruns = static_cast<long long>(stats.nUnderruns);
}

std::string CDeviceStatistics::DriverError()
{
    char szError[512] = "";
    ZoqGetWaveDriverError(szError, sizeof szError);
    return szError;
}

std::string CDeviceStatistics::OverrunsSince(const CDeviceStatistics& before) const
{
    return Difference(m_nOverruns, before.m_nOverruns);
}

std::string CDeviceStatistics::UnderrunsSince(const CDeviceStatistics& before) const
{
    return Difference(m_nUnderruns, before.m_nUnderruns);
}

std::string CDeviceStatistics::Difference(long long nNow, long long nBefore)
{
    // A negative count stands for one that is not known. Counts of 3 and then 5 give "2", while -1
    // on either side gives "unknown".
    if (nNow < 0 || nBefore < 0)
        return "unknown";
    return std::to_string(nNow - nBefore);
}
