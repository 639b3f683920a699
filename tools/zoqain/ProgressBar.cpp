/*
 * Draws a progress line on standard error when that is a terminal, rewritten in place with a
 * carriage return. Update redraws only when the whole percentage changes, and Finish blanks the
 * line.
 */
#include "ProgressBar.h"

#include <cstdio>

#include "win/WindowSystem.h"

namespace {
// Update cuts its marks from a literal that must hold at least this many characters.
const int kWidth = 30;
}

CProgressBar::CProgressBar(std::string strLabel, long long nTotal, unsigned int nSampleRate)
    : m_strLabel(std::move(strLabel)),
      m_nTotal(nTotal),
      m_nSampleRate(nSampleRate),
      m_bEnabled(ZoqIsTerminal(2) != FALSE)
{
}

CProgressBar::~CProgressBar()
{
    Finish();
}

std::string CProgressBar::Clock(double dSeconds)
{
    // Fractions are dropped: 125.9 s becomes 2:05.
    const long long nSeconds = static_cast<long long>(dSeconds);
    char szClock[32];
    std::snprintf(szClock, sizeof szClock, "%lld:%02lld", nSeconds / 60, nSeconds % 60);
    return szClock;
}

void CProgressBar::Update(long long nDone)
{
    if (!m_bEnabled || m_nTotal <= 0)
        return;
    if (nDone > m_nTotal)
        nDone = m_nTotal;
    const int nPercent = static_cast<int>(nDone * 100 / m_nTotal);
    if (nPercent == m_nShown)
        return;
    m_nShown = nPercent;
    // Rounded down: 12000 of 16000 is 75 percent, so 22 marks and 8 spaces.
    const int nMarks = nPercent * kWidth / 100;
    std::string strTimes;
    if (m_nSampleRate > 0)
        strTimes = "  " + Clock(static_cast<double>(nDone) / m_nSampleRate) + " / " +
                   Clock(static_cast<double>(m_nTotal) / m_nSampleRate);
    m_nLineWidth = std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%%s", m_strLabel.c_str(), nMarks,
                                "##############################", kWidth - nMarks, "", nPercent, strTimes.c_str());
    std::fflush(stderr);
}

void CProgressBar::Finish()
{
    if (!m_bEnabled || m_nShown < 0)
        return;
    std::fprintf(stderr, "\r%*s\r", m_nLineWidth, "");
    std::fflush(stderr);
    // Makes a second Finish, such as the destructor's, do nothing.
    m_nShown = -1;
}
