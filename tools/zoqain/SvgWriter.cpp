#include "SvgWriter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "BlockLevel.h"

namespace {
const int kWidth = 1000;
const int kWaveHeight = 200;
const int kEnergyHeight = 120;
const int kMargin = 30;
const double kFloorDb = -60;

std::string Escaped(const std::string& strText)
{
    std::string strOut;
    for (char ch : strText) {
        switch (ch) {
        case '&': strOut += "&amp;"; break;
        case '<': strOut += "&lt;"; break;
        case '>': strOut += "&gt;"; break;
        case '"': strOut += "&quot;"; break;
        default: strOut += ch; break;
        }
    }
    return strOut;
}
}  // namespace

CSvgWriter::CSvgWriter(std::string strTitle, double dBlockSeconds)
    : m_strTitle(std::move(strTitle)), m_dBlockSeconds(dBlockSeconds)
{
}

void CSvgWriter::AddBlock(const CBlockLevel& level) { m_blocks.push_back({level.Min(), level.Max(), level.Dbfs()}); }

// Long files are drawn with several blocks to a column, keeping each
// column's extremes and its loudest block.
std::vector<CSvgWriter::Column> CSvgWriter::Columns(size_t nMaxColumns) const
{
    if (m_blocks.size() <= nMaxColumns)
        return m_blocks;
    std::vector<Column> columns;
    const size_t nPerColumn = (m_blocks.size() + nMaxColumns - 1) / nMaxColumns;
    for (size_t i = 0; i < m_blocks.size(); i += nPerColumn) {
        Column merged = m_blocks[i];
        for (size_t j = i + 1; j < std::min(m_blocks.size(), i + nPerColumn); ++j) {
            merged.fMin = std::min(merged.fMin, m_blocks[j].fMin);
            merged.fMax = std::max(merged.fMax, m_blocks[j].fMax);
            merged.dDbfs = std::max(merged.dDbfs, m_blocks[j].dDbfs);
        }
        columns.push_back(merged);
    }
    return columns;
}

std::string CSvgWriter::Picture() const
{
    const std::vector<Column> columns = Columns(kWidth);
    const double dStep = columns.empty() ? 0 : static_cast<double>(kWidth) / columns.size();
    const int nWaveTop = kMargin;
    const double dWaveMid = nWaveTop + kWaveHeight / 2.0;
    const int nEnergyTop = nWaveTop + kWaveHeight + kMargin;
    const int nEnergyBottom = nEnergyTop + kEnergyHeight;
    const int nHeight = nEnergyBottom + kMargin;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth + 2 * kMargin << "\" height=\"" << nHeight
        << "\" viewBox=\"0 0 " << kWidth + 2 * kMargin << ' ' << nHeight << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kMargin << "\" y=\"20\" font-family=\"sans-serif\" font-size=\"14\">"
        << Escaped(m_strTitle) << "</text>\n"
        << "<line x1=\"" << kMargin << "\" y1=\"" << dWaveMid << "\" x2=\"" << kMargin + kWidth << "\" y2=\""
        << dWaveMid << "\" stroke=\"#bbb\"/>\n";

    svg << "<path fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1\" d=\"";
    for (size_t i = 0; i < columns.size(); ++i) {
        const double x = kMargin + (i + 0.5) * dStep;
        const double yTop = dWaveMid - columns[i].fMax / 32768.0 * (kWaveHeight / 2.0);
        const double yBottom = dWaveMid - columns[i].fMin / 32768.0 * (kWaveHeight / 2.0);
        svg << 'M' << x << ' ' << yTop << 'V' << std::max(yBottom, yTop + 0.5);
    }
    svg << "\"/>\n";

    svg << "<g fill=\"#d0702a\">\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        const double dShare = std::clamp((columns[i].dDbfs - kFloorDb) / -kFloorDb, 0.0, 1.0);
        const double dBar = dShare * kEnergyHeight;
        svg << "<rect x=\"" << kMargin + i * dStep << "\" y=\"" << nEnergyBottom - dBar << "\" width=\""
            << std::max(dStep, 0.5) << "\" height=\"" << dBar << "\"/>\n";
    }
    svg << "</g>\n";

    char szAxis[128];
    std::snprintf(szAxis, sizeof szAxis, "0 s … %.3f s, energy -60 … 0 dBFS",
                  m_blocks.size() * m_dBlockSeconds);
    svg << "<text x=\"" << kMargin << "\" y=\"" << nHeight - 8 << "\" font-family=\"sans-serif\" font-size=\"12\">"
        << szAxis << "</text>\n"
        << "</svg>\n";
    return svg.str();
}

bool CSvgWriter::Write(const std::string& strPath) const
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << Picture();
    out.close();
    return static_cast<bool>(out);
}
