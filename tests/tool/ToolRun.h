// Runs the built zoqain as a subprocess through the shell, with settings in
// its environment, and keeps what it printed and its exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zoqtool {

struct ToolResult {
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
};

// The path of the zoqain under test.
std::string ZoqainPath();
// A file of the project's samples folder.
std::string SamplePath(const std::string& strName);
// Quotes a word for the shell.
std::string ShellQuoted(const std::string& strWord);

ToolResult RunZoqain(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
// Runs a shell script (with "$ZOQAIN" set) and gives its result.
ToolResult RunScript(const std::string& strScript, const std::map<std::string, std::string>& env = {});
bool HaveProgram(const std::string& strName);
// Settings that preload the fault shim into zoqain with the given switches
// (call:nth[:result[:always]], comma-separated).
std::map<std::string, std::string> WithFaults(const std::string& strFaults,
                                              std::map<std::string, std::string> env = {});

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& strText);

}  // namespace zoqtool
