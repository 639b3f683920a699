// How loud one delivered block is: its RMS, its peak and its extremes, in
// sample units (a full-scale sample is 32767).
#pragma once

#include "component/ZOQSession.h"

class CBlockLevel {
public:
    explicit CBlockLevel(const CZOQSession::Block& block);

    double Rms() const { return m_dRms; }
    float Peak() const { return m_fPeak; }
    float Min() const { return m_fMin; }
    float Max() const { return m_fMax; }
    // The RMS in dB below full scale; -120 for silence.
    double Dbfs() const;

private:
    double m_dRms = 0;
    float m_fPeak = 0;
    float m_fMin = 0;
    float m_fMax = 0;
};
