// One zoqain command: its name, its help, the options it takes, and what it
// does. Run returns the exit status; it throws CUsageError for a command line
// that does not fit and CCommandError for a failure.
#pragma once

#include <cstddef>

class CArgParser;

class CCommand {
public:
    // pszSummary is the line in the list of commands; the command takes
    // nMinOperands to nMaxOperands words besides its options.
    CCommand(const char* pszName, const char* pszSummary, size_t nMinOperands, size_t nMaxOperands);
    virtual ~CCommand() = default;

    const char* Name() const { return m_pszName; }
    const char* Summary() const { return m_pszSummary; }
    size_t MinOperands() const { return m_nMinOperands; }
    size_t MaxOperands() const { return m_nMaxOperands; }

    // The full text of "zoqain COMMAND --help".
    virtual const char* Help() const = 0;
    virtual void Declare(CArgParser& args) const = 0;
    virtual int Run(const CArgParser& args) = 0;

private:
    const char* m_pszName;
    const char* m_pszSummary;
    size_t m_nMinOperands;
    size_t m_nMaxOperands;
};
