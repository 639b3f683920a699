/*
 * Keeps a run's end as a plain value and turns its kind into words.
 */
#include "component/ZOQSessionEnd.h"

CZOQSessionEnd::CZOQSessionEnd() : m_nKind(Running) {}

CZOQSessionEnd::CZOQSessionEnd(Kind nKind, const std::string& strComponentText, const std::string& strDriverText)
    : m_nKind(nKind), m_strComponentText(strComponentText), m_strDriverText(strDriverText)
{
}

const char* CZOQSessionEnd::KindName() const
{
    switch (m_nKind) {
    case EndOfData: return "end of data";
    case ReadFailed: return "read failed";
    case CardFailed: return "card failed";
    case Stopped: return "stopped";
    // Running lands here, as would a value outside the enum, so the result is never null.
    default: return "running";
    }
}
