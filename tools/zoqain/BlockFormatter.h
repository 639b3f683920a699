// The report of "zoqain blocks": one line per block with its index, start
// time, RMS, peak and an energy bar, or the same as CSV with a header row.
#pragma once

#include <string>

#include "CsvLine.h"

class CBlockLevel;

class CBlockFormatter {
public:
    explicit CBlockFormatter(bool bCsv);

    // The CSV header row, or an empty text for the line report.
    std::string Header() const;
    // Appends the block's line and its line feed; once strOut has grown to a
    // line's length, nothing is allocated.
    void AppendRow(std::string& strOut, long long nIndex, double dStartSeconds, const CBlockLevel& level);
    // nWidth marks for full scale, none at -60 dBFS and below.
    static std::string Bar(double dDbfs, int nWidth);

private:
    static size_t BarMarks(double dDbfs, int nWidth);

    bool m_bCsv;
    CCsvLine m_csv;
};
