#include "Command.h"

#include <algorithm>
#include <utility>

#include "ArgParser.h"

namespace {

// The help's lines stay within a terminal of 80 columns.
const size_t kHelpWidth = 80;
// An option's explanation starts in this column at the least, two after the
// longest option of the command.
const size_t kMinOptionColumn = 12;
const COptionSpec kHelpOption = {"help", nullptr, "show this text"};

std::string Written(const COptionSpec& option)
{
    std::string str = std::string("--") + option.pszName;
    if (option.pszValue != nullptr)
        str += std::string(" ") + option.pszValue;
    return str;
}

}  // namespace

CCommand::CCommand(CCommandSpec declaration) : m_spec(std::move(declaration)) {}

std::string CCommand::Help() const
{
    return Synopsis() + "\n" + m_spec.pszDescription + "\nOptions:\n" + OptionsHelp();
}

void CCommand::Declare(CArgParser& args) const
{
    for (const COptionSpec& option : m_spec.options) {
        if (option.pszValue != nullptr)
            args.AddValue(option.pszName);
        else
            args.AddFlag(option.pszName);
    }
}

// "Usage: zoqain NAME OPERANDS [--option VALUE] ...", wrapped under the first option.
std::string CCommand::Synopsis() const
{
    std::string strLine = std::string("Usage: zoqain ") + m_spec.pszName;
    if (*m_spec.pszOperands != '\0')
        strLine += std::string(" ") + m_spec.pszOperands;
    const std::string strIndent(strLine.size() + 1, ' ');
    std::string strSynopsis;
    for (const COptionSpec& option : m_spec.options) {
        const std::string strOption = "[" + Written(option) + "]";
        if (strLine.size() + 1 + strOption.size() > kHelpWidth) {
            strSynopsis += strLine + "\n";
            strLine = strIndent + strOption;
        } else {
            strLine += " " + strOption;
        }
    }
    return strSynopsis + strLine + "\n";
}

// Each option and its explanation, the explanations in one column, --help last.
std::string CCommand::OptionsHelp() const
{
    std::vector<COptionSpec> options = m_spec.options;
    options.push_back(kHelpOption);
    size_t nColumn = kMinOptionColumn;
    for (const COptionSpec& option : options)
        nColumn = std::max(nColumn, 2 + Written(option).size() + 2);
    std::string strHelp;
    for (const COptionSpec& option : options) {
        std::string strLead = "  " + Written(option);
        strLead.resize(nColumn, ' ');
        const std::string strText = option.pszHelp;
        for (size_t nAt = 0; nAt < strText.size();) {
            const size_t nEnd = std::min(strText.find('\n', nAt), strText.size());
            strHelp += strLead + strText.substr(nAt, nEnd - nAt) + "\n";
            strLead.assign(nColumn, ' ');
            nAt = nEnd + 1;
        }
    }
    return strHelp;
}
