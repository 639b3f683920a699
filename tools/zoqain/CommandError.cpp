/*
 * Builds the text of command failures in one form, so that the top level can print what()
 * unchanged. ForFailedWrite and ThrowIf both go through ForFile.
 */
#include "CommandError.h"

#include "files/ReadPolicy.h"

CCommandError::CCommandError(const std::string& strMessage) : std::runtime_error(strMessage) {}

std::string CCommandError::ForFile(const std::string& strPath, const std::string& strCause,
                                   const std::string& strComponentText)
{
    std::string strMessage = "zoqain: " + strPath + ": " + strCause;
    if (!strComponentText.empty())
        strMessage += "\n" + strComponentText;
    return strMessage;
}

std::string CCommandError::ForFailedWrite(const std::string& strPath, const std::string& strComponentText)
{
    return ForFile(strPath, static_cast<LPCTSTR>(CReadPolicy::WriteCause(strPath.c_str())), strComponentText);
}

void CCommandError::ThrowIf(const std::string& strPath, const CString& strCause)
{
    // An empty cause means there is nothing to object to, so callers pass a check's result
    // straight in.
    if (!strCause.IsEmpty())
        throw CCommandError(ForFile(strPath, static_cast<LPCTSTR>(strCause)));
}
