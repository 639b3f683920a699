// The report of "zoqain blocks": one line per block with its index, start
// time, RMS, peak and an energy bar, or the same as CSV with a header row.
#pragma once

#include <string>

class CBlockLevel;

class CBlockFormatter {
public:
    explicit CBlockFormatter(bool bCsv);

    // The CSV header row, or an empty text for the line report.
    std::string Header() const;
    std::string Row(long long nIndex, double dStartSeconds, const CBlockLevel& level) const;
    // nWidth marks for full scale, none at -60 dBFS and below.
    static std::string Bar(double dDbfs, int nWidth);

private:
    bool m_bCsv;
};
