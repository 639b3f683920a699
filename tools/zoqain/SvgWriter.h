// The picture of "zoqain blocks --svg": the waveform's envelope above, the
// energy of each block in dB below, on one time axis with its seconds marked
// and a dBFS scale beside the energy.
#pragma once

#include <string>
#include <vector>

class CBlockLevel;

// Which part of the file the picture shows, and how wide it is drawn.
struct SvgView {
    int nWidth = 1000;  // pixels of the plot
    double dFrom = 0;  // seconds
    double dTo = 0;  // seconds; 0 for the end of the file
};

class CSvgWriter {
public:
    CSvgWriter(std::string strTitle, double dBlockSeconds, const SvgView& view);

    // A block that starts dStartSeconds into the file; those outside the view are left out.
    void AddBlock(double dStartSeconds, const CBlockLevel& level);
    // Writes the picture in the place of what the path names; throws
    // CCommandError with the cause when the file cannot be written.
    void Write(const std::string& strPath) const;

private:
    struct Column {
        float fMin;
        float fMax;
        double dDbfs;
    };
    std::vector<Column> Columns(size_t nMaxColumns) const;
    std::string Picture() const;
    std::string TimeAxis(int nTop, double dFrom, double dTo) const;
    std::string DbfsScale(int nTop) const;

    std::string m_strTitle;
    double m_dBlockSeconds;
    SvgView m_view;
    double m_dFirstStart = -1;
    std::vector<Column> m_blocks;
};
