// A command that failed while running, carrying the component's error text;
// exits with status 1.
#pragma once

#include <stdexcept>
#include <string>

class CCommandError : public std::runtime_error {
public:
    explicit CCommandError(const std::string& strMessage);
};
