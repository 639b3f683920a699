// A failure that the package reports as zoqain.Error: the component's own
// text, or a sentence of the package's when it refused something itself.
#pragma once

#include <stdexcept>
#include <string>

class CStreamError : public std::runtime_error {
public:
    explicit CStreamError(const std::string& strText) : std::runtime_error(strText) {}
};
