// The picture of "zoqain blocks --svg": the waveform's envelope above, the
// energy of each block in dB below, on one time axis.
#pragma once

#include <string>
#include <vector>

class CBlockLevel;

class CSvgWriter {
public:
    CSvgWriter(std::string strTitle, double dBlockSeconds);

    void AddBlock(const CBlockLevel& level);
    // Writes the picture; FALSE when the file cannot be written.
    bool Write(const std::string& strPath) const;

private:
    struct Column {
        float fMin;
        float fMax;
        double dDbfs;
    };
    std::vector<Column> Columns(size_t nMaxColumns) const;
    std::string Picture() const;

    std::string m_strTitle;
    double m_dBlockSeconds;
    std::vector<Column> m_blocks;
};
