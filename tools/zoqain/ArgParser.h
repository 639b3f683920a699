// The options and operands of one command. Options are declared first
// (a flag, or an option that takes a value), then the words are parsed; any
// word that does not fit throws CUsageError. "--name=value" and
// "--name value" are both accepted; "--" ends the options.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "win/WinTypes.h"

class CArgParser {
public:
    explicit CArgParser(std::vector<std::string> words);

    void AddFlag(const std::string& strName);
    void AddValue(const std::string& strName);
    // Parses the words; "--help" anywhere makes HelpAsked() true and skips the
    // checks of the operand count.
    void Parse(size_t nMinOperands, size_t nMaxOperands);

    bool HelpAsked() const { return m_bHelp; }
    bool Has(const std::string& strName) const;
    std::string Text(const std::string& strName, const std::string& strDefault = "") const;
    // A whole decimal number in [dwMin, dwMax]; the default when absent.
    DWORD Number(const std::string& strName, DWORD dwDefault, DWORD dwMin, DWORD dwMax) const;
    // A decimal number of seconds, greater than 0; the default when absent.
    double Seconds(const std::string& strName, double dDefault) const;
    const std::vector<std::string>& Operands() const { return m_operands; }

private:
    void TakeOption(const std::string& strWord, size_t& nIndex);

    std::vector<std::string> m_words;
    std::map<std::string, bool> m_declared;  // name -> takes a value
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_operands;
    bool m_bHelp = false;
};
