// A progress bar on standard error, drawn only when standard error is a
// terminal, so that redirected output stays clean.
#pragma once

#include <string>

class CProgressBar {
public:
    CProgressBar(std::string strLabel, long long nTotal);
    ~CProgressBar();

    void Update(long long nDone);
    // Clears the bar's line.
    void Finish();

private:
    std::string m_strLabel;
    long long m_nTotal;
    int m_nShown = -1;
    bool m_bEnabled;
};
