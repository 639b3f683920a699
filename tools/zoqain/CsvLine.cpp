#include "CsvLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

namespace {

const long long kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
// Below 2^50 a double is a whole number to within an eighth: a product that
// comes out whole there lies so near that number that its rounding to whole
// units is that number.
const double kMostScaled = 1125899906842624.0;

// dValue written from the whole number of its last digits, where it scales
// to one: the digits to_chars gives, for a fraction of the work (a length of
// seconds, a level in decibels). False for any other value.
bool AppendScaledWhole(std::string& strText, double dValue, int nDecimals, size_t nWidth)
{
    if (nDecimals < 0 || nDecimals >= static_cast<int>(sizeof kPowersOfTen / sizeof kPowersOfTen[0]))
        return false;
    const double dScaled = dValue * static_cast<double>(kPowersOfTen[nDecimals]);
    if (!(std::fabs(dScaled) < kMostScaled) || dScaled != std::trunc(dScaled) || (dScaled == 0 && std::signbit(dValue)))
        return false;
    const long long nScaled = static_cast<long long>(dScaled);
    const unsigned long long nMagnitude = static_cast<unsigned long long>(nScaled < 0 ? -nScaled : nScaled);
    const unsigned long long nUnit = static_cast<unsigned long long>(kPowersOfTen[nDecimals]);
    char szNumber[32];
    char* p = szNumber;
    if (nScaled < 0)
        *p++ = '-';
    p = std::to_chars(p, szNumber + sizeof szNumber, nMagnitude / nUnit).ptr;
    if (nDecimals > 0) {
        *p++ = '.';
        char* pDigits = p + nDecimals;
        for (unsigned long long nFraction = nMagnitude % nUnit; pDigits != p; nFraction /= 10)
            *--pDigits = static_cast<char>('0' + nFraction % 10);
        p += nDecimals;
    }
    AppendRightAligned(strText, szNumber, p, nWidth);
    return true;
}

}  // namespace

void CCsvLine::AppendFixed(std::string& strText, double dValue, int nDecimals, size_t nWidth)
{
    if (AppendScaledWhole(strText, dValue, nDecimals, nWidth))
        return;
    // Room for the largest double written out in full.
    char szNumber[400];
    const std::to_chars_result result =
        std::to_chars(szNumber, szNumber + sizeof szNumber, dValue, std::chars_format::fixed, nDecimals);
    if (result.ec == std::errc()) {
        AppendRightAligned(strText, szNumber, result.ptr, nWidth);
        return;
    }
    const int nLength = std::snprintf(szNumber, sizeof szNumber, "%.*f", nDecimals, dValue);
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
