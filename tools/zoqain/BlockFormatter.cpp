#include "BlockFormatter.h"

#include <cmath>
#include <cstdio>

#include "BlockLevel.h"
#include "CsvLine.h"

namespace {
const int kBarWidth = 40;
const double kFloorDb = -60;
}  // namespace

CBlockFormatter::CBlockFormatter(bool bCsv) : m_bCsv(bCsv) {}

std::string CBlockFormatter::Header() const { return m_bCsv ? "block,start_s,rms,peak,dbfs" : ""; }

std::string CBlockFormatter::Row(long long nIndex, double dStartSeconds, const CBlockLevel& level) const
{
    if (m_bCsv)
        return CCsvLine()
            .Add(nIndex)
            .Add(dStartSeconds, 4)
            .Add(level.Rms(), 2)
            .Add(static_cast<double>(level.Peak()), 2)
            .Add(level.Dbfs(), 1)
            .Text();
    char szLine[128];
    std::snprintf(szLine, sizeof szLine, "%6lld %9.3f s  rms %8.1f  peak %7.1f  %6.1f dB  |%-*s|", nIndex, dStartSeconds,
                  level.Rms(), static_cast<double>(level.Peak()), level.Dbfs(), kBarWidth,
                  Bar(level.Dbfs(), kBarWidth).c_str());
    return szLine;
}

std::string CBlockFormatter::Bar(double dDbfs, int nWidth)
{
    double dShare = (dDbfs - kFloorDb) / -kFloorDb;
    dShare = dShare < 0 ? 0 : (dShare > 1 ? 1 : dShare);
    return std::string(static_cast<size_t>(std::lround(dShare * nWidth)), '#');
}
