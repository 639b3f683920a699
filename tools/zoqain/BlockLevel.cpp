#include "BlockLevel.h"

#include <algorithm>
#include <cmath>

CBlockLevel::CBlockLevel(const CZOQSession::Block& block)
{
    const int nSize = block.size();
    const float* pData = block.begin();
    // An empty block keeps the zeros of the declarations, so Dbfs gives -120.
    if (nSize < 1 || pData == nullptr)
        return;
    double dSquares = 0;
    m_fMin = m_fMax = pData[0];
    for (int i = 0; i < nSize; ++i) {
        dSquares += static_cast<double>(pData[i]) * pData[i];
        m_fMin = std::min(m_fMin, pData[i]);
        m_fMax = std::max(m_fMax, pData[i]);
    }
    m_dRms = std::sqrt(dSquares / nSize);
    m_fPeak = std::max(std::fabs(m_fMin), std::fabs(m_fMax));
}

double CBlockLevel::Dbfs() const
{
    // The logarithm needs a value above 0; an RMS of 3276.7 gives -20 dB.
    if (m_dRms <= 0)
        return -120;
    return std::max(-120.0, 20 * std::log10(m_dRms / 32767.0));
}
