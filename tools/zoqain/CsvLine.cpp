#include "CsvLine.h"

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
    m_strLine += std::to_string(nValue);
    return *this;
}

CCsvLine& CCsvLine::Add(double dValue, int nDecimals)
{
    char szNumber[64];
    std::snprintf(szNumber, sizeof szNumber, "%.*f", nDecimals, dValue);
    Separate();
    m_strLine += szNumber;
    return *this;
}

void CCsvLine::Separate()
{
    if (!m_bFirst)
        m_strLine += ',';
    m_bFirst = false;
}
