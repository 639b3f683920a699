#include "CommandError.h"

CCommandError::CCommandError(const std::string& strMessage) : std::runtime_error(strMessage) {}
