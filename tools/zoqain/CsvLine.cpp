/*
 * Builds one comma-separated record in a single string, and formats numbers both for it and for
 * aligned text. Each Add calls Separate before it appends, and Clear resets the text together with
 * the first-field flag, so one object can be used for record after record.
 */
#include "CsvLine.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

CCsvLine& CCsvLine::Add(const std::string& strField)
{
    Separate();
    // A field with a special character goes on to be quoted: a"b becomes "a""b".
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

namespace {

void AppendRightAligned(std::string& strText, const char* pFirst, const char* pLast, size_t nWidth)
{
    const size_t nLength = static_cast<size_t>(pLast - pFirst);
    // Text wider than the column is kept whole: 12345 in a width of 3 stays five characters.
    if (nLength < nWidth)
        strText.append(nWidth - nLength, ' ');
    strText.append(pFirst, pLast);
}

}  // namespace

void CCsvLine::AppendFixed(std::string& strText, double dValue, int nDecimals, size_t nWidth)
{
    // Room for the largest double written out in full.
    char szNumber[400];
    const std::to_chars_result result =
        std::to_chars(szNumber, szNumber + sizeof szNumber, dValue, std::chars_format::fixed, nDecimals);
    // The conversion fails only when the digits do not fit, as for a 309-digit value with 100
    // decimals. The text from snprintf is then cut to the buffer.
    if (result.ec == std::errc()) {
        AppendRightAligned(strText, szNumber, result.ptr, nWidth);
        return;
    }
    const int nLength = std::snprintf(szNumber, sizeof szNumber, "%.*f", nDecimals, dValue);
    // snprintf returns the full length it wanted, or a negative number on failure, so the length
    // is held between 0 and 399.
    AppendRightAligned(strText, szNumber, szNumber + std::max(0, std::min<int>(nLength, sizeof szNumber - 1)), nWidth);
}

void CCsvLine::AppendInteger(std::string& strText, long long nValue, size_t nWidth)
{
    // The longest value has 20 characters with its sign, so the conversion cannot fail and its
    // error code is not looked at.
    char szNumber[24];
    AppendRightAligned(strText, szNumber, std::to_chars(szNumber, szNumber + sizeof szNumber, nValue).ptr, nWidth);
}

void CCsvLine::Separate()
{
    // A flag, not a test for empty text, so that an empty first field counts: "" and then "a" give
    // ",a".
    if (!m_bFirst)
        m_strLine += ',';
    m_bFirst = false;
}
