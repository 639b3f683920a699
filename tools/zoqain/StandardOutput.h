// Standard output that cannot be written is a failure, as for other Unix
// tools: a full disk or a closed pipe (where SIGPIPE is ignored; otherwise
// the signal ends the program) stops the command with status 1.
#pragma once

#include <string>

class CStandardOutput {
public:
    // Writes strLine and a line feed; throws CCommandError when it fails.
    static void Line(const std::string& strLine);
    // Writes strText as it stands; throws CCommandError when it fails.
    static void Write(const std::string& strText);
    // Flushes; throws CCommandError when anything written could not be.
    static void Flush();
    // The path a file operand names: standard output's own for "-", which
    // the library then writes in place, whatever it is.
    static std::string PathFor(const std::string& strOperand);
    // Whether a file operand is standard output, where nothing else may go
    // then: "-", or the system's names for it (/dev/stdout, /dev/fd/1).
    static bool Names(const std::string& strOperand);
};
