#include "CsvLine.h"

#include <charconv>
#include <cstdio>

CCsvLine& CCsvLine::Add(const std::string& strField)
{
    Separate();
    if (strField.find_first_of(",\"\r\n") == std::string::npos) {
        m_strLine += strField;
        return *this;
    }
    m_strLine += '"';
    for (char ch : strField) {
        if (ch == '"')
            m_strLine += '"';
        m_strLine += ch;
    }
    m_strLine += '"';
    return *this;
}

CCsvLine& CCsvLine::Add(long long nValue)
{
    Separate();
    AppendInteger(m_strLine, nValue);
    return *this;
}

CCsvLine& CCsvLine::Add(double dValue, int nDecimals)
{
    Separate();
    AppendFixed(m_strLine, dValue, nDecimals);
    return *this;
}

void CCsvLine::Clear()
{
    m_strLine.clear();
    m_bFirst = true;
}

void CCsvLine::AppendFixed(std::string& strText, double dValue, int nDecimals)
{
    // Room for the largest double written out in full.
    char szNumber[400];
    const std::to_chars_result result =
        std::to_chars(szNumber, szNumber + sizeof szNumber, dValue, std::chars_format::fixed, nDecimals);
    if (result.ec == std::errc()) {
        strText.append(szNumber, result.ptr);
        return;
    }
    std::snprintf(szNumber, sizeof szNumber, "%.*f", nDecimals, dValue);
    strText += szNumber;
}

void CCsvLine::AppendInteger(std::string& strText, long long nValue)
{
    char szNumber[24];
    strText.append(szNumber, std::to_chars(szNumber, szNumber + sizeof szNumber, nValue).ptr);
}

void CCsvLine::Separate()
{
    if (!m_bFirst)
        m_strLine += ',';
    m_bFirst = false;
}
