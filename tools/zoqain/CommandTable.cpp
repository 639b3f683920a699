/*
 * Turns the words of a command line into one run of a command and an exit status. Main hands the
 * words to Dispatch, which answers requests for help and the version itself and otherwise finds
 * the command by name. RunCommand then parses the remaining words and runs the command, turning
 * the exceptions it knows into a message on standard error and a status. Main flushes standard
 * output last, so that a write error that shows only there still turns success into failure. The
 * general help is built from the same list that the lookup searches.
 */
#include "CommandTable.h"

#include <cstdio>
#include <sstream>
#include <utility>

#include "ArgParser.h"
#include "BlocksCommand.h"
#include "CommandError.h"
#include "ConvertCommand.h"
#include "DecodeCommand.h"
#include "DevicesCommand.h"
#include "InfoCommand.h"
#include "InputFile.h"
#include "ListenCommand.h"
#include "PlayCommand.h"
#include "RecordCommand.h"
#include "RepairCommand.h"
#include "StandardOutput.h"
#include "UsageError.h"
#include "component/ZOQAudioInput.h"
#include "afx/Exception.h"
#include "win/Settings.h"

CCommandTable::CCommandTable()
{
    // An entry here makes a command both callable and listed in the general help. Names must
    // differ, since Find stops at the first match.
    m_commands.push_back(std::make_unique<CBlocksCommand>());
    m_commands.push_back(std::make_unique<CConvertCommand>());
    m_commands.push_back(std::make_unique<CDecodeCommand>());
    m_commands.push_back(std::make_unique<CInfoCommand>());
    m_commands.push_back(std::make_unique<CDevicesCommand>());
    m_commands.push_back(std::make_unique<CListenCommand>());
    m_commands.push_back(std::make_unique<CRecordCommand>());
    m_commands.push_back(std::make_unique<CPlayCommand>());
    m_commands.push_back(std::make_unique<CRepairCommand>());
}

// Compares whole names with their case, so neither "block" nor "Blocks" finds "blocks". The table
// keeps ownership of the command it returns; nullptr means that the name is unknown.
CCommand* CCommandTable::Find(const std::string& strName) const
{
    for (const auto& pCommand : m_commands)
        if (strName == pCommand->Name())
            return pCommand.get();
    return nullptr;
}

std::string CCommandTable::Help() const
{
    std::string strHelp = "Usage: zoqain COMMAND [OPTIONS] [ARGUMENTS]\n"
                          "\n"
                          "Speech audio as blocks of mean-removed floats, from sound files and the\n"
                          "sound card, through the ZOQAin32 component.\n"
                          "\n"
                          "Commands:\n";
    for (const auto& pCommand : m_commands) {
        // Names are padded to 9 columns so that the summaries line up. With such a name the buffer
        // has room for a summary of 146 characters; a longer one would lose its end and the line
        // feed.
        char szLine[160];
        std::snprintf(szLine, sizeof szLine, "  %-9s %s\n", pCommand->Name(), pCommand->Summary());
        strHelp += szLine;
    }
    strHelp += "\n"
               "Run 'zoqain help COMMAND' or 'zoqain COMMAND --help' for the options of a\n"
               "command. 'zoqain -V' or 'zoqain --version' prints zoqain's version and the\n"
               "component's.\n"
               "\n"
               "Exit status: 0 done, 1 failed, 2 the command line was not understood,\n"
               "130, 143 or 129 a run stopped by Ctrl-C, SIGTERM (or SIGQUIT) or SIGHUP\n"
               "before its end (blocks, convert, decode, play, listen or record with\n"
               "--seconds), after it wrote what it had; listen and record without\n"
               "--seconds end so with 0. A failure is told on standard error as\n"
               "'zoqain: FILE: cause', then the component's own text.\n"
               "Standard output that cannot be written is a failure.\n"
               "\n"
               "Settings (environment variables, read at each open of the sound card):\n";
    return strHelp + SettingsHelp();
}

std::string CCommandTable::SettingsHelp()
{
    std::string strHelp;
    // Each id from 0 up to ZOQ_SETTING_COUNT must have an entry in the platform's table. A null
    // pszDefault is shown as "unset", but pszMeaning has to be a real string, because Wrapped
    // takes it as a std::string.
    for (int nId = 0; nId < ZOQ_SETTING_COUNT; ++nId) {
        const ZoqSetting& setting = *ZoqSettingInfo(nId);
        strHelp += std::string("  ") + setting.pszName +
                   " (default: " + (setting.pszDefault != nullptr ? setting.pszDefault : "unset") + ")\n" +
                   Wrapped(setting.pszMeaning, "      ", 78);
    }
    return strHelp;
}

// Fills each line with as many words as fit. Words are split at white space, so line feeds and
// double spaces in strText do not survive. Blank text gives an empty string; other text gives a
// result that ends in a line feed.
std::string CCommandTable::Wrapped(const std::string& strText, const std::string& strIndent, size_t nWidth)
{
    std::string strWrapped;
    std::string strLine;
    std::istringstream words(strText);
    for (std::string strWord; words >> strWord;) {
        // The 1 is the space before the word. With an indent of 6 and a width of 78, a line of 66
        // characters still takes a word of 5 (6 + 66 + 1 + 5 = 78), but a word of 6 starts a new
        // line. An empty line takes a word of any length, so an overlong word stands uncut on its
        // own line.
        if (!strLine.empty() && strIndent.size() + strLine.size() + 1 + strWord.size() > nWidth) {
            strWrapped += strIndent + strLine + "\n";
            strLine.clear();
        }
        strLine += (strLine.empty() ? "" : " ") + strWord;
    }
    return strLine.empty() ? strWrapped : strWrapped + strIndent + strLine + "\n";
}

int CCommandTable::Main(std::vector<std::string> words) const
{
    const int nStatus = Dispatch(std::move(words));
    try {
        CStandardOutput::Flush();
    } catch (const CCommandError& error) {
        // A command that failed has said why already.
        if (nStatus == 0)
            std::fprintf(stderr, "%s\n", error.what());
        // Only a status of 0 becomes 1 here; a 2 for usage or a 130 for Ctrl-C says more than the
        // failed flush and is kept.
        return nStatus == 0 ? 1 : nStatus;
    }
    return nStatus;
}

std::string CCommandTable::Version()
{
    CZOQAudioInput component;
    CString strVersion;
    component.GetVersionString(strVersion);
    // The cast gives the string concatenation a plain C string, which it can take where it could
    // not take a CString.
    return std::string("zoqain ") + ZOQAIN_VERSION + "\nZOQAin32 component: " + static_cast<LPCTSTR>(strVersion) + "\n";
}

int CCommandTable::Dispatch(std::vector<std::string> words) const
{
    // Without words the help serves as an error message: it goes to standard error with status 2,
    // while "--help" writes it to standard output with status 0.
    if (words.empty()) {
        std::fputs(Help().c_str(), stderr);
        return 2;
    }
    const std::string& strFirst = words[0];
    // A lone "help" falls through to the general help below. With more words the name is checked
    // before their number, so "help nosuch x" reports the unknown command.
    if (strFirst == "help" && words.size() > 1) {
        const CCommand* pCommand = Find(words[1]);
        if (pCommand == nullptr) {
            std::fprintf(stderr, "zoqain: unknown command '%s'\nTry 'zoqain --help'.\n", words[1].c_str());
            return 2;
        }
        if (words.size() > 2) {
            std::fputs("zoqain: help takes one command\nTry 'zoqain --help'.\n", stderr);
            return 2;
        }
        std::fputs(pCommand->Help().c_str(), stdout);
        return 0;
    }
    if (strFirst == "--help" || strFirst == "-h" || strFirst == "help") {
        std::fputs(Help().c_str(), stdout);
        return 0;
    }
    if (strFirst == "--version" || strFirst == "-V") {
        std::fputs(Version().c_str(), stdout);
        return 0;
    }
    CCommand* pCommand = Find(strFirst);
    if (pCommand == nullptr) {
        std::fprintf(stderr, "zoqain: unknown command '%s'\nTry 'zoqain --help'.\n", strFirst.c_str());
        return 2;
    }
    // The command expects only its own options and operands. strFirst refers to the element erased
    // here, so it must not be used from this point on.
    words.erase(words.begin());
    return RunCommand(*pCommand, std::move(words));
}

// Exceptions of types not caught here pass on through Dispatch and Main to the caller.
int CCommandTable::RunCommand(CCommand& command, std::vector<std::string> words) const
{
    try {
        CArgParser args(std::move(words));
        // The options must be declared before Parse, which needs to know whether the word after an
        // option is its value or an operand.
        command.Declare(args);
        args.Parse(command.MinOperands(), command.MaxOperands());
        if (args.HelpAsked()) {
            std::fputs(command.Help().c_str(), stdout);
            return 0;
        }
        return command.Run(args);
    } catch (const CUsageError& error) {
        std::fprintf(stderr, "zoqain %s: %s\nTry 'zoqain %s --help'.\n", command.Name(), error.what(), command.Name());
        return 2;
    } catch (const CCommandError& error) {
        // Results printed before the failure leave the buffer first, so that they come ahead of
        // the message when both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", CInputFile::InWords(error.what()).c_str());
        return 1;
    } catch (CException* pException) {
        // The class library throws its exceptions as pointers, so the object has to be released
        // with Delete, after its text was fetched. The initial text stands in case GetErrorMessage
        // writes nothing.
        char szText[256] = "zoqain: the class library reported an error.";
        pException->GetErrorMessage(szText, sizeof szText);
        pException->Delete();
        std::fprintf(stderr, "%s\n", szText);
        return 1;
    }
}
