// One zoqain command: its name, its help, the options it takes, and what it
// does. Run returns the exit status; it throws CUsageError for a command line
// that does not fit and CCommandError for a failure.
#pragma once

#include <cstddef>

class CArgParser;

class CCommand {
public:
    virtual ~CCommand() = default;

    virtual const char* Name() const = 0;
    // One line for the list of commands.
    virtual const char* Summary() const = 0;
    // The full text of "zoqain COMMAND --help".
    virtual const char* Help() const = 0;
    virtual void Declare(CArgParser& args) const = 0;
    virtual size_t MinOperands() const = 0;
    virtual size_t MaxOperands() const = 0;
    virtual int Run(const CArgParser& args) = 0;
};
