// One CSV record: fields joined by commas, a field quoted (quotes doubled)
// when it holds a comma, a quote or a line break.
#pragma once

#include <string>

class CCsvLine {
public:
    CCsvLine& Add(const std::string& strField);
    CCsvLine& Add(long long nValue);
    CCsvLine& Add(double dValue, int nDecimals);
    const std::string& Text() const { return m_strLine; }

private:
    void Separate();

    std::string m_strLine;
    bool m_bFirst = true;
};
