/*
 * Runs shell scripts as subprocesses for the tests and reads back their output and exit status.
 * RunZoqain quotes its arguments into a one-line script for RunScript, which captures both streams
 * and the status in files of a temporary folder. WithFaults only builds settings, to be passed as
 * env to either of them.
 */
#include "ToolRun.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"

namespace zoqtool {

namespace {
// A file that cannot be opened reads as empty text.
std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

std::string ZoqainPath()
{
    return std::string(ZOQ_BINARY_DIR) + "/zoqain";
}

std::string SamplePath(const std::string& strName)
{
    return std::string(ZOQ_SOURCE_DIR) + "/samples/" + strName;
}

std::string ShellQuoted(const std::string& strWord)
{
    // Single quotes allow no escape inside, so a quote in the word closes them, adds an escaped
    // quote and reopens them: it's becomes 'it'\''s'.
    std::string strQuoted = "'";
    for (char ch : strWord) {
        if (ch == '\'')
            strQuoted += "'\\''";
        else
            strQuoted += ch;
    }
    return strQuoted + "'";
}

ToolResult RunScript(const std::string& strScript, const std::map<std::string, std::string>& env)
{
    zoqtest::TempDir capture;
    const std::string strOut = capture.File("out"), strErr = capture.File("err"), strStatus = capture.File("status");
    std::string strCommand = "ZOQAIN=" + ShellQuoted(ZoqainPath());
    for (const auto& setting : env)
        strCommand += " " + setting.first + "=" + ShellQuoted(setting.second);
    // The script's status goes to a file, so a nonzero result of system means that the capture
    // itself failed, and nStatus stays -1. Names in env go in unquoted and must be valid shell
    // names.
    strCommand += " sh -c " + ShellQuoted(strScript) + " >" + ShellQuoted(strOut) + " 2>" + ShellQuoted(strErr) +
                  " </dev/null; echo $? >" + ShellQuoted(strStatus);
    ToolResult result;
    if (std::system(strCommand.c_str()) != 0)
        return result;
    result.strOut = ReadText(strOut);
    result.strErr = ReadText(strErr);
    result.nStatus = std::atoi(ReadText(strStatus).c_str());
    return result;
}

ToolResult RunZoqain(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    std::string strScript = "exec \"$ZOQAIN\"";
    for (const std::string& strArg : args)
        strScript += " " + ShellQuoted(strArg);
    return RunScript(strScript, env);
}

bool HaveProgram(const std::string& strName)
{
    return std::system(("command -v " + ShellQuoted(strName) + " >/dev/null 2>&1").c_str()) == 0;
}

std::map<std::string, std::string> WithFaults(const std::string& strFaults, std::map<std::string, std::string> env)
{
    env["LD_PRELOAD"] = ZOQ_FAULT_SHIM;
    env["ZOQ_FAULTS"] = strFaults;
    // A sanitized build would refuse a library loaded before its run-time.
    const char* pszAsan = std::getenv("ASAN_OPTIONS");
    // Built from the test process's own options; an ASAN_OPTIONS passed in env is replaced.
    env["ASAN_OPTIONS"] = std::string(pszAsan != nullptr ? pszAsan : "") + ":verify_asan_link_order=0";
    return env;
}

// A final line feed adds no empty line, but an empty line in the middle is kept.
std::vector<std::string> Lines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream in(strText);
    std::string strLine;
    while (std::getline(in, strLine))
        lines.push_back(strLine);
    return lines;
}

}  // namespace zoqtool
