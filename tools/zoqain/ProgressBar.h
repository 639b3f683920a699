// A progress bar on standard error, drawn only when standard error is a
// terminal, so that redirected output stays clean. Counted in samples with a
// rate, it also shows the audio time done and the total.
#pragma once

#include <string>

class CProgressBar {
public:
    CProgressBar(std::string strLabel, long long nTotal, unsigned int nSampleRate = 0);
    ~CProgressBar();

    void Update(long long nDone);
    // Clears the bar's line.
    void Finish();

private:
    static std::string Clock(double dSeconds);

    std::string m_strLabel;
    long long m_nTotal;
    unsigned int m_nSampleRate;
    int m_nShown = -1;
    int m_nLineWidth = 0;
    bool m_bEnabled;
};
