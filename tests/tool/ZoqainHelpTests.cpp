// zoqain's own documentation: "help COMMAND" is the command's help, and
// "--help", every command's help, the man page and the README name the same
// commands and options; the bash completion offers them. A command's options
// are declared once, in its table, which its help lists: the man page, the
// completion and the README are held to that list.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <cctype>
#include <set>
#include <sstream>
#include <vector>

#include "ToolRun.h"

using namespace zoqtool;

namespace {

// A file that cannot be opened gives an empty text and no error here; it is the callers' searches
// in the text that fail then.
std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The commands "zoqain --help" lists, so that a new command is held to the
// same documentation as the others.
std::vector<std::string> HelpCommands()
{
    // Skips to the heading and then takes the indented lines up to the first that is not indented.
    // In "  blocks  ..." the name runs from column 2 to the next space. Without the heading the
    // list is empty and loops over it check nothing, which is why one test asserts a minimum
    // number of commands.
    std::istringstream in(RunZoqain({"--help"}).strOut);
    std::vector<std::string> commands;
    std::string strLine;
    while (std::getline(in, strLine) && strLine != "Commands:") {
    }
    while (std::getline(in, strLine) && strLine.rfind("  ", 0) == 0)
        commands.push_back(strLine.substr(2, strLine.find(' ', 2) - 2));
    return commands;
}

// Every "--name" in a text, but "--help".
std::set<std::string> Options(const std::string& strText)
{
    std::set<std::string> options;
    for (size_t nAt = strText.find("--"); nAt != std::string::npos; nAt = strText.find("--", nAt + 2)) {
        size_t nEnd = nAt + 2;
        // Only lower-case letters belong to a name, so "--raw," gives "--raw".
        while (nEnd < strText.size() && std::islower(static_cast<unsigned char>(strText[nEnd])))
            ++nEnd;
        // A bare "--", as in a dash or a markdown table's rule, has no letters after it and is not
        // an option.
        if (nEnd > nAt + 2)
            options.insert(strText.substr(nAt, nEnd - nAt));
    }
    options.erase("--help");
    return options;
}

// The man page as text: roff's escaped hyphens and font changes removed.
std::string ManText()
{
    const std::string strRoff = ReadText(std::string(ZOQ_SOURCE_DIR) + "/tools/zoqain/zoqain.1.in");
    std::string strText;
    for (size_t i = 0; i < strRoff.size(); ++i) {
        // Each escape is replaced as it is met: "\fB\-\-svg\fR" becomes "--svg". A font change is
        // three characters, two skipped here and the third by the loop, so only one-letter font
        // names are handled. Requests at the start of a line stay, because ManEntry and
        // ManSettings search for them.
        if (strRoff.compare(i, 2, "\\-") == 0) {
            strText += '-';
            ++i;
        } else if (strRoff.compare(i, 2, "\\f") == 0 && i + 2 < strRoff.size()) {
            i += 2;
        } else {
            strText += strRoff[i];
        }
    }
    return strText;
}

// The line of the man page's COMMANDS section that introduces the command.
std::string ManEntry(const std::string& strMan, const std::string& strCommand)
{
    std::istringstream in(strMan.substr(strMan.find(".SH COMMANDS")));
    std::string strLine;
    while (std::getline(in, strLine)) {
        // An entry starts with .B, or with .BI and a quoted first argument. Only the start of the
        // name is compared and the first match wins, so a command whose name begins another's must
        // come before it in the page. An empty result means that there is no entry.
        for (const char* pszHead : {".B ", ".BI \""})
            if (strLine.rfind(pszHead + strCommand, 0) == 0)
                return strLine;
    }
    return "";
}

// One setting as a document describes it. The rows are kept in a map by name, so the documents may
// list them in different orders and still be equal.
struct SettingRow {
    std::string strDefault;
    std::string strMeaning;
    bool operator==(const SettingRow& other) const
    {
        return strDefault == other.strDefault && strMeaning == other.strMeaning;
    }
};
using SettingRows = std::map<std::string, SettingRow>;

// Lets the test framework print the rows in readable form when two tables differ.
std::ostream& operator<<(std::ostream& out, const SettingRow& row)
{
    return out << "[" << row.strDefault << "] " << row.strMeaning;
}

// Runs of white space as one space, none at the ends; markdown's code marks dropped.
std::string Plain(const std::string& strText)
{
    // The documents wrap their lines at different places, so the meanings are compared word by
    // word: " a  `b`" and "a b" both become "a b".
    std::string strPlain;
    std::istringstream words(strText);
    for (std::string strWord; words >> strWord;) {
        strWord.erase(std::remove(strWord.begin(), strWord.end(), '`'), strWord.end());
        strPlain += (strPlain.empty() ? "" : " ") + strWord;
    }
    return strPlain;
}

// "zoqain --help"'s settings: a line "  NAME (default: D)", then the meaning, indented.
SettingRows HelpSettings()
{
    std::istringstream in(RunZoqain({"--help"}).strOut);
    std::string strLine;
    while (std::getline(in, strLine) && strLine.rfind("Settings", 0) != 0) {
    }
    SettingRows rows;
    // Points to the row that the following meaning lines extend. It stays valid while rows are
    // added because a std::map does not move its elements.
    SettingRow* pRow = nullptr;
    while (std::getline(in, strLine) && strLine.rfind("  ", 0) == 0) {
        // A meaning line also starts with two spaces, so the deeper indent has to be tested before
        // the line is taken for a new setting.
        if (strLine.rfind("      ", 0) == 0 && pRow != nullptr) {
            pRow->strMeaning = Plain(pRow->strMeaning + " " + strLine);
            continue;
        }
        const size_t nOpen = strLine.find(" (default: ");
        EXPECT_NE(std::string::npos, nOpen) << strLine;
        if (nOpen == std::string::npos)
            break;
        // " (default: " is 11 characters long, and the 12 below also removes the closing
        // parenthesis: "  ZOQAIN_WAVE_DRIVER (default: alsa)" gives the name and "alsa".
        pRow = &rows[strLine.substr(2, nOpen - 2)];
        pRow->strDefault = strLine.substr(nOpen + 11, strLine.size() - nOpen - 12);
    }
    return rows;
}

// The README's table under "## Settings": | `NAME` | meaning | default |.
SettingRows ReadmeSettings(const std::string& strReadme)
{
    const size_t nAt = strReadme.find("\n## Settings\n");
    // The section ends at the next heading of the same level. That search starts one character on,
    // or it would find this heading again.
    std::istringstream in(strReadme.substr(nAt, strReadme.find("\n## ", nAt + 1) - nAt));
    SettingRows rows;
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.rfind("| `ZOQAIN_", 0) != 0)
            continue;
        const size_t nName = strLine.find('`', 3);
        const size_t nMeaning = strLine.find(" | ", nName);
        // The default is the last column, so its separator is searched from the end; the row's
        // closing " |" has no space after it and does not match. The 5 below is the 3 characters
        // of the separator and the 2 of that closing.
        const size_t nDefault = strLine.rfind(" | ");
        rows[strLine.substr(3, nName - 3)] = {Plain(strLine.substr(nDefault + 3, strLine.size() - nDefault - 5)),
                                              Plain(strLine.substr(nMeaning + 3, nDefault - nMeaning - 3))};
    }
    return rows;
}

// The man page's ENVIRONMENT: ".TP", ".B NAME", then "meaning (default: D)".
SettingRows ManSettings(const std::string& strMan)
{
    const size_t nAt = strMan.find(".SH ENVIRONMENT");
    std::istringstream in(strMan.substr(nAt, strMan.find(".SH ", nAt + 1) - nAt));
    SettingRows rows;
    std::string strName;
    std::string strText;
    // Stores the entry gathered so far and clears it for the next. An entry without a default is
    // dropped, and so shows up as a missing row in the comparison. The last "(default: " in the
    // text is the one that counts.
    const auto finish = [&] {
        const size_t nOpen = strText.rfind(" (default: ");
        if (!strName.empty() && nOpen != std::string::npos)
            rows[strName] = {strText.substr(nOpen + 11, strText.size() - nOpen - 12), strText.substr(0, nOpen)};
        strName.clear();
        strText.clear();
    };
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine == ".TP") {
            finish();
        } else if (strLine.rfind(".B ZOQAIN_", 0) == 0 && strName.empty()) {
            strName = strLine.substr(3);
        } else if (!strName.empty()) {
            strText = Plain(strText + " " + strLine);
        }
    }
    // The last entry has no .TP after it to close it.
    finish();
    return rows;
}

// Every ZOQAIN_ name a text mentions.
std::set<std::string> SettingNames(const std::string& strText)
{
    std::set<std::string> names;
    for (size_t nAt = strText.find("ZOQAIN_"); nAt != std::string::npos; nAt = strText.find("ZOQAIN_", nAt + 1)) {
        // The name goes on over capitals and underscores, starting after the 7 characters of the
        // prefix, so "ZOQAIN_WAVE_DRIVER=virtual" gives "ZOQAIN_WAVE_DRIVER".
        size_t nEnd = nAt + 7;
        while (nEnd < strText.size() &&
               (std::isupper(static_cast<unsigned char>(strText[nEnd])) || strText[nEnd] == '_'))
            ++nEnd;
        names.insert(strText.substr(nAt, nEnd - nAt));
    }
    return names;
}

// The settings are one table in the platform, which "--help" prints; the
// README and the man page give the same rows, and mention no other.
TEST(ZoqainHelp, ReadmeAndManPageGiveTheSettingsTableOfHelp)
{
    const SettingRows help = HelpSettings();
    // Guards against a parser that finds nothing: three empty tables would be equal.
    ASSERT_LT(5u, help.size());
    EXPECT_EQ("alsa", help.at("ZOQAIN_WAVE_DRIVER").strDefault);
    EXPECT_EQ("unset", help.at("ZOQAIN_VIRTUAL_OUTPUT").strDefault);
    const std::string strReadme = ReadText(std::string(ZOQ_SOURCE_DIR) + "/README.md");
    const std::string strMan = ManText();
    EXPECT_EQ(help, ReadmeSettings(strReadme));
    EXPECT_EQ(help, ManSettings(strMan));
    std::set<std::string> names;
    for (const auto& row : help)
        names.insert(row.first);
    // The design document has no table to compare, so it is held only to naming settings that
    // exist.
    for (const std::string& strText : {strReadme, strMan, ReadText(std::string(ZOQ_SOURCE_DIR) + "/docs/design.md")})
        for (const std::string& strName : SettingNames(strText))
            EXPECT_EQ(1u, names.count(strName)) << strName << " is in no row of the table";
}

TEST(ZoqainHelp, HelpCommandIsTheCommandsHelp)
{
    const std::vector<std::string> commands = HelpCommands();
    // Makes sure that the list was really read before the loop depends on it.
    ASSERT_LT(6u, commands.size());
    for (const std::string& strCommand : commands) {
        const ToolResult help = RunZoqain({"help", strCommand});
        const ToolResult option = RunZoqain({strCommand, "--help"});
        EXPECT_EQ(0, help.nStatus) << strCommand;
        EXPECT_EQ(option.strOut, help.strOut) << strCommand;
        EXPECT_EQ(0u, help.strOut.find(std::string("Usage: zoqain ") + strCommand)) << help.strOut;
    }
    // An unknown command and a second argument are both misuse, with status 2, and their hint
    // points to the general help because no single command applies.
    const ToolResult unknown = RunZoqain({"help", "nosuch"});
    EXPECT_EQ(2, unknown.nStatus);
    EXPECT_EQ("zoqain: unknown command 'nosuch'\nTry 'zoqain --help'.\n", unknown.strErr);
    const ToolResult extra = RunZoqain({"help", "blocks", "convert"});
    EXPECT_EQ(2, extra.nStatus);
    EXPECT_EQ("zoqain: help takes one command\nTry 'zoqain --help'.\n", extra.strErr);
}

TEST(ZoqainHelp, HelpManPageAndReadmeNameTheSameCommandsAndOptions)
{
    const std::string strMan = ManText();
    const std::string strReadme = ReadText(std::string(ZOQ_SOURCE_DIR) + "/README.md");
    for (const std::string& strCommand : HelpCommands()) {
        SCOPED_TRACE(strCommand);
        const std::string strHelp = RunZoqain({strCommand, "--help"}).strOut;
        // The man page's synopsis line and the README's row of the command.
        const std::string strManEntry = ManEntry(strMan, strCommand);
        ASSERT_FALSE(strManEntry.empty()) << "man page lacks " << strCommand;
        // The row from its first cell to the end of the line, or an empty string, so that a
        // missing row gives the message below and not an exception from substr.
        const std::string strReadmeRow = [&] {
            const size_t nAt = strReadme.find(std::string("| `zoqain ") + strCommand);
            return nAt == std::string::npos ? std::string() : strReadme.substr(nAt, strReadme.find('\n', nAt) - nAt);
        }();
        ASSERT_FALSE(strReadmeRow.empty()) << "README lacks " << strCommand;
        for (const std::string& strOption : Options(strHelp)) {
            EXPECT_NE(std::string::npos, strManEntry.find(strOption)) << "man page synopsis lacks " << strOption;
            EXPECT_NE(std::string::npos, strReadmeRow.find(strOption)) << "README lacks " << strOption;
        }
        // The searches above find options that the README lacks; comparing the sets also finds
        // those it names beyond the help. The cut at the end of the synopsis keeps options
        // mentioned in the description out of it.
        EXPECT_EQ(Options(strHelp), Options(strReadmeRow.substr(0, strReadmeRow.find("` |")))) << "README's synopsis";
    }
}

// The options a command's help lists under "Options:", as its table declares them.
std::set<std::string> TableOptions(const std::string& strHelp)
{
    // A help text without this heading makes substr throw, which fails the test.
    return Options(strHelp.substr(strHelp.find("\nOptions:\n")));
}

const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

bool HaveBashCompletion()
{
    return HaveProgram("bash") && std::ifstream(kBashCompletion).good();
}

// The words the bash completion offers after "zoqain COMMAND --", but "--help".
std::set<std::string> CompletedOptions(const std::string& strCommand)
{
    // Sets the variables that bash itself sets when Tab is pressed, with the cursor on word 2,
    // "--", then calls the completion function and prints its answers one to a line. bash is
    // started explicitly because arrays are not part of the plain shell. The source path is not
    // quoted inside, so it must hold no spaces.
    const ToolResult result = RunScript(std::string("bash -c '. ") + kBashCompletion + "; . " + ZOQ_SOURCE_DIR +
                                        "/tools/zoqain/zoqain.bash; COMP_WORDS=(zoqain " + strCommand +
                                        " --); COMP_CWORD=2; COMP_LINE=\"${COMP_WORDS[*]}\"; "
                                        "COMP_POINT=${#COMP_LINE}; _zoqain; printf \"%s\\n\" \"${COMPREPLY[@]}\"'");
    EXPECT_EQ(0, result.nStatus) << result.strErr;
    std::set<std::string> words;
    std::istringstream in(result.strOut);
    // With no answers printf still prints one empty line, which is not a word.
    for (std::string strWord; std::getline(in, strWord);)
        if (!strWord.empty())
            words.insert(strWord);
    words.erase("--help");
    return words;
}

TEST(ZoqainHelp, ManPageCompletionAndReadmeOfferTheOptionsOfEachCommandsTable)
{
    const std::string strMan = ManText();
    const std::string strReadme = ReadText(std::string(ZOQ_SOURCE_DIR) + "/README.md");
    // Without bash-completion only that comparison is left out; the man page and the README are
    // still checked.
    const bool bCompletion = HaveBashCompletion();
    for (const std::string& strCommand : HelpCommands()) {
        SCOPED_TRACE(strCommand);
        const std::set<std::string> table = TableOptions(RunZoqain({strCommand, "--help"}).strOut);
        EXPECT_EQ(table, Options(ManEntry(strMan, strCommand))) << "the man page's synopsis";
        const size_t nRow = strReadme.find(std::string("| `zoqain ") + strCommand);
        ASSERT_NE(std::string::npos, nRow) << "README lacks " << strCommand;
        // Equality of sets works both ways: an option missing from the README's synopsis fails,
        // and so does one that the table no longer declares.
        EXPECT_EQ(table, Options(strReadme.substr(nRow, strReadme.find("` |", nRow) - nRow))) << "the README's row";
        if (bCompletion) {
            EXPECT_EQ(table, CompletedOptions(strCommand)) << "the bash completion";
        }
    }
}

TEST(ZoqainHelp, BashCompletionOffersCommandsAndOptions)
{
    const char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";
    if (!HaveProgram("bash") || !std::ifstream(kBashCompletion).good())
        GTEST_SKIP() << "no bash-completion";
    // complete_words takes a command line as its arguments and completes the last one, so an empty
    // last argument stands for a cursor after a space. The five calls print one line each, in the
    // order of the expected text.
    const std::string strScript = std::string("bash -c '. ") + kBashCompletion + "; . " + ZOQ_SOURCE_DIR +
                                  "/tools/zoqain/zoqain.bash; complete_words() { COMP_WORDS=(\"$@\"); "
                                  "COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}; _zoqain; "
                                  "echo \"${COMPREPLY[*]}\"; }; complete_words zoqain bl; "
                                  "complete_words zoqain blocks --s; complete_words zoqain listen --rate \"\"; "
                                  "complete_words zoqain help co; complete_words zoqain \"\"'";
    const ToolResult result = RunScript(strScript);
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    // Completing an empty first word must offer the commands in the order in which the help lists
    // them, followed by help and the general options.
    std::string strEvery;
    for (const std::string& strCommand : HelpCommands())
        strEvery += strCommand + " ";
    EXPECT_EQ("blocks\n--summary --svg\n8000 11025 16000 22050 32000 44100 48000\nconvert\n" + strEvery +
                  "help --help --version -V\n",
              result.strOut);
}

}  // namespace
