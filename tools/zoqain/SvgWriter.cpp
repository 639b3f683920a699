/*
 * Collects the extremes and level of each block in view, then draws them as one SVG text. AddBlock
 * fills m_blocks in call order; Write asks Picture for the whole text and commits it to the file.
 * Picture reduces the blocks to at most one column per pixel of width and draws envelope and bars
 * from the same columns, while the time axis is computed from the number of blocks and the first
 * start time.
 */
#include "SvgWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "BlockLevel.h"
#include "OutputFile.h"

namespace {
const int kWaveHeight = 200;
const int kEnergyHeight = 120;
const int kMargin = 30;
const double kFloorDb = -60;
const int kScaleWidth = 50;  // room for the dBFS labels left of the plot

// A step between time marks of 1, 2 or 5 times a power of ten, giving at most ten marks.
double TickStep(double dSpan)
{
    // The factors 2, 2.5 and 2 lead from 1 to 2, 5 and 10. A span of 35 s passes 2 (17.5 steps)
    // and stops at 5 (7 steps). Spans up to 0.01 s keep the smallest step, 0.001.
    double dStep = 0.001;
    while (dSpan / dStep > 10) {
        for (double dFactor : {2.0, 2.5, 2.0}) {
            dStep *= dFactor;
            if (dSpan / dStep <= 10)
                break;
        }
    }
    return dStep;
}

// The title is free text, and a bare & or < in it would make the XML malformed. Other bytes pass
// unchanged, so UTF-8 sequences stay whole.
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

CSvgWriter::CSvgWriter(std::string strTitle, double dBlockSeconds, const SvgView& view)
    : m_strTitle(std::move(strTitle)), m_dBlockSeconds(dBlockSeconds), m_view(view)
{
}

void CSvgWriter::AddBlock(double dStartSeconds, const CBlockLevel& level)
{
    // A block that only touches an edge of the view is out; one that straddles an edge is kept
    // whole. With 0.5 s blocks and a view from 1 to 2, the starts 1.0 and 1.5 are kept, 0.5 and
    // 2.0 are not.
    if (dStartSeconds + m_dBlockSeconds <= m_view.dFrom || (m_view.dTo > 0 && dStartSeconds >= m_view.dTo))
        return;
    // A negative value means no block has been kept yet. The first kept start becomes the origin
    // of the time axis and can lie before dFrom.
    if (m_dFirstStart < 0)
        m_dFirstStart = dStartSeconds;
    m_blocks.push_back({level.Min(), level.Max(), level.Dbfs()});
}

// Long files are drawn with several blocks to a column, keeping each
// column's extremes and its loudest block.
std::vector<CSvgWriter::Column> CSvgWriter::Columns(size_t nMaxColumns) const
{
    if (m_blocks.size() <= nMaxColumns)
        return m_blocks;
    std::vector<Column> columns;
    // Rounded up so that the columns never exceed nMaxColumns: 2500 blocks for 1000 columns give 3
    // to a column and 834 columns, the last holding a single block.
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
    const int kWidth = m_view.nWidth;
    const int kLeft = kMargin + kScaleWidth;
    const std::vector<Column> columns = Columns(static_cast<size_t>(kWidth));
    // Fewer columns than pixels are widened to fill the plot: 100 columns at width 1000 take 10
    // each. The test for none avoids a division by zero.
    const double dStep = columns.empty() ? 0 : static_cast<double>(kWidth) / columns.size();
    // Stacked from the top, these come to a wave from 30 to 230 with its middle at 130, energy
    // from 260 to 380, and a height of 430 that leaves room for the time labels.
    const int nWaveTop = kMargin;
    const double dWaveMid = nWaveTop + kWaveHeight / 2.0;
    const int nEnergyTop = nWaveTop + kWaveHeight + kMargin;
    const int nEnergyBottom = nEnergyTop + kEnergyHeight;
    const int nHeight = nEnergyBottom + kMargin + 20;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kLeft + kWidth + kMargin << "\" height=\"" << nHeight
        << "\" viewBox=\"0 0 " << kLeft + kWidth + kMargin << ' ' << nHeight << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kMargin << "\" y=\"20\" font-family=\"sans-serif\" font-size=\"14\">" << Escaped(m_strTitle)
        << "</text>\n"
        << "<line x1=\"" << kLeft << "\" y1=\"" << dWaveMid << "\" x2=\"" << kLeft + kWidth << "\" y2=\"" << dWaveMid
        << "\" stroke=\"#bbb\"/>\n";

    svg << "<path fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1\" d=\"";
    for (size_t i = 0; i < columns.size(); ++i) {
        const double x = kLeft + (i + 0.5) * dStep;
        // SVG's y grows downward, so the maximum gives the upper end. Samples are on the 16-bit
        // scale: 16384 is half of full scale and lies 50 above the middle, at y 80.
        const double yTop = dWaveMid - columns[i].fMax / 32768.0 * (kWaveHeight / 2.0);
        const double yBottom = dWaveMid - columns[i].fMin / 32768.0 * (kWaveHeight / 2.0);
        // The stroke is at least 0.5 long, so a silent column still shows as a mark on the middle
        // line.
        svg << 'M' << x << ' ' << yTop << 'V' << std::max(yBottom, yTop + 0.5);
    }
    svg << "\"/>\n";

    svg << "<g fill=\"#d0702a\">\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        // Maps the floor to 0 and full scale to 1: -30 dB gives 0.5, a bar 60 high. Levels outside
        // that range are clamped so that no bar leaves its area or gets a negative height.
        const double dShare = std::clamp((columns[i].dDbfs - kFloorDb) / -kFloorDb, 0.0, 1.0);
        const double dBar = dShare * kEnergyHeight;
        svg << "<rect x=\"" << kLeft + i * dStep << "\" y=\"" << nEnergyBottom - dBar << "\" width=\""
            << std::max(dStep, 0.5) << "\" height=\"" << dBar << "\"/>\n";
    }
    svg << "</g>\n";

    // The end is the start plus the kept blocks' count times their length, so the axis is right
    // only for blocks added in order and without gaps. With no blocks the span is 0 and no marks
    // are drawn.
    const double dFrom = m_dFirstStart < 0 ? m_view.dFrom : m_dFirstStart;
    svg << TimeAxis(nEnergyBottom, dFrom, dFrom + m_blocks.size() * m_dBlockSeconds) << DbfsScale(nEnergyTop)
        << "</svg>\n";
    return svg.str();
}

// Seconds marked under the energy, at round steps across the drawn span.
std::string CSvgWriter::TimeAxis(int nTop, double dFrom, double dTo) const
{
    const int kLeft = kMargin + kScaleWidth;
    const double dSpan = dTo - dFrom;
    std::ostringstream axis;
    axis << "<g class=\"time-axis\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"middle\">\n"
         << "<line x1=\"" << kLeft << "\" y1=\"" << nTop << "\" x2=\"" << kLeft + m_view.nWidth << "\" y2=\"" << nTop
         << "\" stroke=\"#444\"/>\n";
    if (dSpan > 0) {
        const double dStep = TickStep(dSpan);
        // Starts at the first multiple of the step inside the span: from 1.3 with step 0.5, at
        // 1.5. The small tolerance keeps a last mark that repeated addition has pushed just past
        // dTo.
        for (double dTick = std::ceil(dFrom / dStep) * dStep; dTick <= dTo + 1e-9; dTick += dStep) {
            const double x = kLeft + (dTick - dFrom) / dSpan * m_view.nWidth;
            char szLabel[32];
            // Rounding to milliseconds hides the error of the repeated addition and loses nothing,
            // as no step is below 0.001.
            std::snprintf(szLabel, sizeof szLabel, "%g s", std::round(dTick * 1000) / 1000);
            axis << "<line x1=\"" << x << "\" y1=\"" << nTop << "\" x2=\"" << x << "\" y2=\"" << nTop + 5
                 << "\" stroke=\"#444\"/><text x=\"" << x << "\" y=\"" << nTop + 17 << "\">" << szLabel << "</text>\n";
        }
    }
    axis << "</g>\n";
    return axis.str();
}

// Energy marks every 20 dB from full scale down to the floor.
std::string CSvgWriter::DbfsScale(int nTop) const
{
    std::ostringstream scale;
    scale << "<g class=\"dbfs-scale\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"end\">\n";
    for (int nDb = 0; nDb >= kFloorDb; nDb -= 20) {
        // The same scale as the bars: -20 dB lies a third of the way down, 40 below nTop, and -60
        // dB falls on the line the bars stand on.
        const double y = nTop + (nDb / kFloorDb) * kEnergyHeight;
        scale << "<line x1=\"" << kMargin + kScaleWidth - 4 << "\" y1=\"" << y << "\" x2=\""
              << kMargin + kScaleWidth + m_view.nWidth << "\" y2=\"" << y << "\" stroke=\"#ddd\"/><text x=\""
              << kMargin + kScaleWidth - 6 << "\" y=\"" << y + 4 << "\">" << nDb << " dBFS</text>\n";
    }
    scale << "</g>\n";
    return scale.str();
}

void CSvgWriter::Write(const std::string& strPath) const
{
    COutputFile file(strPath);
    const std::string strPicture = Picture();
    file.Write(strPicture.data(), strPicture.size());
    file.Commit();
}
