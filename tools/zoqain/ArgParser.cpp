#include "ArgParser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "UsageError.h"

CArgParser::CArgParser(std::vector<std::string> words) : m_words(std::move(words)) {}

void CArgParser::AddFlag(const std::string& strName)
{
    m_declared[strName] = false;
}

void CArgParser::AddValue(const std::string& strName)
{
    m_declared[strName] = true;
}

void CArgParser::Parse(size_t nMinOperands, size_t nMaxOperands)
{
    bool bOptionsEnded = false;
    m_operands.reserve(m_words.size());
    for (size_t i = 0; i < m_words.size(); ++i) {
        std::string& strWord = m_words[i];
        if (bOptionsEnded || strWord.size() < 2 || strWord[0] != '-') {
            // An operand's word is not looked at again.
            m_operands.push_back(std::move(strWord));
        } else if (strWord == "--") {
            bOptionsEnded = true;
        } else if (strWord == "--help" || strWord == "-h") {
            m_bHelp = true;
        } else {
            TakeOption(strWord, i);
        }
    }
    if (m_bHelp)
        return;
    if (m_operands.size() < nMinOperands)
        throw CUsageError("missing operand");
    if (m_operands.size() > nMaxOperands)
        throw CUsageError("unexpected operand '" + m_operands[nMaxOperands] + "'");
}

void CArgParser::TakeOption(const std::string& strWord, size_t& nIndex)
{
    if (strWord.compare(0, 2, "--") != 0)
        throw CUsageError("unknown option '" + strWord + "'");
    std::string strName = strWord.substr(2);
    std::string strValue;
    bool bInlineValue = false;
    const size_t nEquals = strName.find('=');
    if (nEquals != std::string::npos) {
        strValue = strName.substr(nEquals + 1);
        strName.erase(nEquals);
        bInlineValue = true;
    }
    const auto found = m_declared.find(strName);
    if (found == m_declared.end())
        throw CUsageError("unknown option '--" + strName + "'");
    if (!found->second) {
        if (bInlineValue)
            throw CUsageError("option '--" + strName + "' takes no value");
        // The empty entry only marks the flag as present for Has.
        m_values[strName] = "";
        return;
    }
    if (!bInlineValue) {
        if (nIndex + 1 >= m_words.size())
            throw CUsageError("option '--" + strName + "' needs a value");
        // The next word is taken even if it starts with a dash: "--ms -5" stores "-5".
        strValue = m_words[++nIndex];
    }
    // A repeated option keeps its last value.
    m_values[strName] = strValue;
}

bool CArgParser::Has(const std::string& strName) const
{
    return m_values.count(strName) != 0;
}

std::string CArgParser::Text(const std::string& strName, const std::string& strDefault) const
{
    const auto found = m_values.find(strName);
    return found == m_values.end() ? strDefault : found->second;
}

DWORD CArgParser::Number(const std::string& strName, DWORD dwDefault, DWORD dwMin, DWORD dwMax) const
{
    if (!Has(strName))
        return dwDefault;
    const std::string strValue = Text(strName);
    // Checked first because strtoull also accepts blanks and signs, and would turn "-5" into a
    // huge positive number.
    const bool bDigitsOnly = !strValue.empty() && strValue.find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    const unsigned long long nValue = bDigitsOnly ? std::strtoull(strValue.c_str(), nullptr, 10) : 0;
    if (!bDigitsOnly || errno == ERANGE || nValue < dwMin || nValue > dwMax)
        throw CUsageError("--" + strName + " needs a whole number from " + std::to_string(dwMin) + " to " +
                          std::to_string(dwMax) + ", not '" + strValue + "'");
    return static_cast<DWORD>(nValue);
}

double CArgParser::Seconds(const std::string& strName, double dDefault) const
{
    if (!Has(strName))
        return dDefault;
    const std::string strValue = Text(strName);
    char* pEnd = nullptr;
    errno = 0;
    const double dValue = std::strtod(strValue.c_str(), &pEnd);
    // The end pointer must reach the terminator, so "1.5x" fails; "nan" passes here and is stopped
    // by isfinite.
    const bool bWhole = !strValue.empty() && pEnd && *pEnd == '\0' && errno == 0;
    if (!bWhole || !std::isfinite(dValue) || dValue <= 0 || dValue > 1e7)
        throw CUsageError("--" + strName + " needs a number of seconds greater than 0, not '" + strValue + "'");
    return dValue;
}
