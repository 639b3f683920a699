// A command line that zoqain cannot carry out as written; exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

class CUsageError : public std::runtime_error {
public:
    explicit CUsageError(const std::string& strMessage);
};
