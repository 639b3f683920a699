#include "BlockFormatter.h"

#include <cmath>

#include "BlockLevel.h"

namespace {

const int kBarWidth = 40;
const double kFloorDb = -60;

}  // namespace

CBlockFormatter::CBlockFormatter(bool bCsv) : m_bCsv(bCsv) {}

std::string CBlockFormatter::Header() const
{
    return m_bCsv ? "block,start_s,rms,peak,dbfs" : "";
}

// The line report is "%6lld %9.3f s  rms %8.1f  peak %7.1f  %6.1f dB  |%-40s|"
// written out by hand: printf's float formatting was most of the program's time.
void CBlockFormatter::AppendRow(std::string& strOut, long long nIndex, double dStartSeconds, const CBlockLevel& level)
{
    if (m_bCsv) {
        m_csv.Clear();
        // The order of the fields must match the column names in Header.
        m_csv.Add(nIndex)
            .Add(dStartSeconds, 4)
            .Add(level.Rms(), 2)
            .Add(static_cast<double>(level.Peak()), 2)
            .Add(level.Dbfs(), 1);
        strOut += m_csv.Text();
        strOut += '\n';
        return;
    }
    CCsvLine::AppendInteger(strOut, nIndex, 6);
    strOut += ' ';
    CCsvLine::AppendFixed(strOut, dStartSeconds, 3, 9);
    strOut += " s  rms ";
    CCsvLine::AppendFixed(strOut, level.Rms(), 1, 8);
    strOut += "  peak ";
    CCsvLine::AppendFixed(strOut, static_cast<double>(level.Peak()), 1, 7);
    strOut += "  ";
    CCsvLine::AppendFixed(strOut, level.Dbfs(), 1, 6);
    strOut += " dB  |";
    // Marks and spaces together fill kBarWidth; the clamp in BarMarks keeps the subtraction below
    // from wrapping round.
    const size_t nMarks = BarMarks(level.Dbfs(), kBarWidth);
    strOut.append(nMarks, '#');
    strOut.append(kBarWidth - nMarks, ' ');
    strOut += "|\n";
}

std::string CBlockFormatter::Bar(double dDbfs, int nWidth)
{
    return std::string(BarMarks(dDbfs, nWidth), '#');
}

size_t CBlockFormatter::BarMarks(double dDbfs, int nWidth)
{
    // -15 dBFS gives (-15 + 60) / 60 = 0.75, so 30 marks of 40.
    double dShare = (dDbfs - kFloorDb) / -kFloorDb;
    dShare = dShare < 0 ? 0 : (dShare > 1 ? 1 : dShare);
    return static_cast<size_t>(std::lround(dShare * nWidth));
}
