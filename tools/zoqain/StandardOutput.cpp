/*
 * Wraps the C stdio calls on stdout so that a failed one becomes a CCommandError, and maps file
 * operands to standard output.
 */
#include "StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandError.h"

namespace {
const char kStandardOutputPath[] = "/dev/stdout";

[[noreturn]] void Fail(int nError)
{
    throw CCommandError(std::string("zoqain: standard output: ") +
                        (nError != 0 ? std::strerror(nError) : "write error"));
}
}  // namespace

void CStandardOutput::Line(const std::string& strLine)
{
    // Cleared so that Fail cannot report an older error; if it is still 0 after a failure, the
    // text is "write error".
    errno = 0;
    if (std::fputs(strLine.c_str(), stdout) == EOF || std::fputc('\n', stdout) == EOF)
        Fail(errno);
}

void CStandardOutput::Write(const std::string& strText)
{
    errno = 0;
    if (std::fwrite(strText.data(), 1, strText.size(), stdout) != strText.size())
        Fail(errno);
}

void CStandardOutput::Flush()
{
    errno = 0;
    // The stream's error flag stays set after an earlier failed write, so it is tested even when
    // this flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        Fail(errno);
}

std::string CStandardOutput::PathFor(const std::string& strOperand)
{
    return strOperand == "-" ? kStandardOutputPath : strOperand;
}

bool CStandardOutput::Names(const std::string& strOperand)
{
    return strOperand == "-" || strOperand == kStandardOutputPath || strOperand == "/dev/fd/1" ||
           strOperand == "/proc/self/fd/1";
}
