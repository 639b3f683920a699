// The commands of zoqain, in the order that "zoqain --help" lists them, and
// the dispatch of a command line to one of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Command.h"

class CCommandTable {
public:
    CCommandTable();

    CCommand* Find(const std::string& strName) const;
    std::string Help() const;
    // Runs "zoqain WORDS..." and gives the exit status: 0 done, 1 failed, 2 usage.
    // The words are handed on, not copied: "zoqain info" may be given
    // thousands of files.
    int Main(std::vector<std::string> words) const;

    // zoqain's own version, then the component's version string.
    static std::string Version();

private:
    // Every setting of the platform's table with its default and meaning.
    static std::string SettingsHelp();
    // strText in lines of at most nWidth columns, each after strIndent.
    static std::string Wrapped(const std::string& strText, const std::string& strIndent, size_t nWidth);
    int Dispatch(std::vector<std::string> words) const;
    int RunCommand(CCommand& command, std::vector<std::string> words) const;

    std::vector<std::unique_ptr<CCommand>> m_commands;
};
