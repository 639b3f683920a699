#include "ProgressBar.h"

#include <cstdio>

#include "win/WindowSystem.h"

namespace {
const int kWidth = 30;
}

CProgressBar::CProgressBar(std::string strLabel, long long nTotal)
    : m_strLabel(std::move(strLabel)), m_nTotal(nTotal), m_bEnabled(ZoqIsTerminal(2) != FALSE)
{
}

CProgressBar::~CProgressBar() { Finish(); }

void CProgressBar::Update(long long nDone)
{
    if (!m_bEnabled || m_nTotal <= 0)
        return;
    const int nPercent = static_cast<int>((nDone > m_nTotal ? m_nTotal : nDone) * 100 / m_nTotal);
    if (nPercent == m_nShown)
        return;
    m_nShown = nPercent;
    const int nMarks = nPercent * kWidth / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", m_strLabel.c_str(), nMarks, "##############################",
                 kWidth - nMarks, "", nPercent);
    std::fflush(stderr);
}

void CProgressBar::Finish()
{
    if (!m_bEnabled || m_nShown < 0)
        return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_strLabel.size()) + kWidth + 8, "");
    std::fflush(stderr);
    m_nShown = -1;
}
