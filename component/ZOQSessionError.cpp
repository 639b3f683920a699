/*
 * Composes what() once, at construction, and keeps its parts for separate reading.
 */
#include "component/ZOQSessionError.h"

// Message() runs before any member exists, so it is static and takes the arguments.
CZOQSessionError::CZOQSessionError(const std::string& strFile, const std::string& strCause,
                                   const std::string& strComponentText, const CZOQSessionEnd& end)
    : std::runtime_error(Message(strFile, strCause, strComponentText)),
      m_strFile(strFile),
      m_strCause(strCause),
      m_strComponentText(strComponentText),
      m_end(end)
{
}

std::string CZOQSessionError::Message(const std::string& strFile, const std::string& strCause,
                                      const std::string& strComponentText)
{
    std::string strMessage;
    // Without a cause the file name is left out too: "a.wav", "", "Bad" gives "Bad".
    if (!strCause.empty())
        strMessage = strFile.empty() ? strCause : strFile + ": " + strCause;
    if (!strComponentText.empty())
        strMessage += (strMessage.empty() ? "" : "\n") + strComponentText;
    return strMessage;
}
