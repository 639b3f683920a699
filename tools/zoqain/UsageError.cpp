/*
 * Hands the message to std::runtime_error, whose what() gives it back.
 */
#include "UsageError.h"

CUsageError::CUsageError(const std::string& strMessage) : std::runtime_error(strMessage) {}
