// A command that failed while running, carrying the component's error text;
// exits with status 1.
#pragma once

#include <stdexcept>
#include <string>

#include "afx/String.h"

class CCommandError : public std::runtime_error {
public:
    explicit CCommandError(const std::string& strMessage);

    // zoqain's one style for a failure that concerns a file:
    // "zoqain: FILE: cause", then, when there is one, the component's own
    // text on the next line.
    static std::string ForFile(const std::string& strPath, const std::string& strCause,
                               const std::string& strComponentText = "");
    // The same for a write to FILE that failed, with the read policy's cause.
    static std::string ForFailedWrite(const std::string& strPath, const std::string& strComponentText = "");
    // Throws a CCommandError in that style when the cause is not "".
    static void ThrowIf(const std::string& strPath, const CString& strCause);
};
