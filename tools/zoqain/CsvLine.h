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
    // Empties the record and keeps its storage, for the next one.
    void Clear();

    // Appends dValue with nDecimals digits after the point, right-aligned in
    // nWidth columns: what "%*.*f" writes, without the cost of printf.
    static void AppendFixed(std::string& strText, double dValue, int nDecimals, size_t nWidth = 0);
    // What "%*lld" writes.
    static void AppendInteger(std::string& strText, long long nValue, size_t nWidth = 0);

private:
    void Separate();

    std::string m_strLine;
    bool m_bFirst = true;
};
