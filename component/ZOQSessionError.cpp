/*
 * Packs a failure's parts into one exception: the text for what() is joined once at construction,
 * while the parts stay separate for callers to test.
 */
#include "component/ZOQSessionError.h"

namespace {

// EndOfData, Stopped and Running all give Refused, since only the two failing ends have a matching
// error kind.
CZOQSessionError::ErrorKind KindOfEnd(const CZOQSessionEnd& end)
{
    switch (end.GetKind()) {
    case CZOQSessionEnd::ReadFailed: return CZOQSessionError::ReadFailed;
    case CZOQSessionEnd::CardFailed: return CZOQSessionError::CardFailed;
    default: return CZOQSessionError::Refused;
    }
}

}  // namespace

CZOQSessionError::CZOQSessionError(const std::string& strFile, const std::string& strCause,
                                   const std::string& strComponentText, const CZOQSessionEnd& end)
    : CZOQSessionError(strFile, strCause, strComponentText, KindOfEnd(end), 0, end)
{
}

CZOQSessionError::CZOQSessionError(const std::string& strFile, const std::string& strCause,
                                   const std::string& strComponentText, ErrorKind nKind, int nSystemError,
                                   const CZOQSessionEnd& end)
    : std::runtime_error(Message(strFile, strCause, strComponentText)),
      m_nKind(nKind),
      m_nSystemError(nSystemError),
      m_strFile(strFile),
      m_strCause(strCause),
      m_strComponentText(strComponentText),
      m_end(end)
{
}

// Static because it runs for the base class, before any member is set.
std::string CZOQSessionError::Message(const std::string& strFile, const std::string& strCause,
                                      const std::string& strComponentText)
{
    std::string strMessage;
    // Without a cause the file name is dropped too: "a.wav", "" and "T" give "T", while cause "C"
    // gives "a.wav: C", a line break and "T".
    if (!strCause.empty())
        strMessage = strFile.empty() ? strCause : strFile + ": " + strCause;
    if (!strComponentText.empty())
        strMessage += (strMessage.empty() ? "" : "\n") + strComponentText;
    return strMessage;
}

const char* CZOQSessionError::KindName() const
{
    // Indexed by ErrorKind, so the order must match the enum: Busy, 6, picks the seventh name.
    static const char* const kNames[] = {"refused",    "cannot open", "read failed", "write failed",
                                         "size limit", "card failed", "busy"};
    return kNames[m_nKind];
}
