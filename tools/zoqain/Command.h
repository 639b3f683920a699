// One zoqain command: its name, its help, the options it takes, and what it
// does. Run returns the exit status; it throws CUsageError for a command line
// that does not fit and CCommandError for a failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CArgParser;

// One option, declared once: the parser takes it from here and the command's
// help lists it.
struct COptionSpec {
    const char* pszName;  // written "--name"
    const char* pszValue;  // what its value is called in the help ("N"), or nullptr for a flag
    const char* pszHelp;  // its lines in the help, a line feed between them
};

// --ms, as every command that runs the component takes it.
inline constexpr COptionSpec kBlockTimeOption = {"ms", "N", "block duration in milliseconds (default 20)"};
inline constexpr COptionSpec kChannelOption = {"channel", "N",
                                               "read channel N (1-based) of a file of several;\n"
                                               "a file of several is refused without it"};

// What a command is: "zoqain --help" lists its name and summary, and
// "zoqain COMMAND --help" is made from the rest.
struct CCommandSpec {
    const char* pszName;
    const char* pszSummary;  // its line in the list of commands
    const char* pszOperands;  // the operands of its synopsis ("IN OUT.wav"), or ""
    size_t nMinOperands;  // the words it takes besides its options
    size_t nMaxOperands;
    const char* pszDescription;  // the paragraphs of its help between synopsis and options
    std::vector<COptionSpec> options;  // in the order of its help
};

class CCommand {
public:
    explicit CCommand(CCommandSpec declaration);
    virtual ~CCommand() = default;

    const char* Name() const { return m_spec.pszName; }
    const char* Summary() const { return m_spec.pszSummary; }
    size_t MinOperands() const { return m_spec.nMinOperands; }
    size_t MaxOperands() const { return m_spec.nMaxOperands; }

    // The full text of "zoqain COMMAND --help", made when it is asked for:
    // a run that prints no help does not pay for the texts of every command.
    std::string Help() const;
    // Declares the command's options to the parser.
    void Declare(CArgParser& args) const;
    virtual int Run(const CArgParser& args) = 0;

private:
    std::string Synopsis() const;
    std::string OptionsHelp() const;

    CCommandSpec m_spec;
};
