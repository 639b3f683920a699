/*
 * Reports the type code held in m_nFileType and names it for output; any code but the two listed
 * reads "unknown".
 */
#include "ZoqainInput.h"

int CZoqainInput::DetectedFileType() const { return m_nFileType; }

const char* CZoqainInput::FileTypeName(int nFileType)
{
    switch (nFileType) {
    case FILETYPE_WAVE:
        return "WAVE";
    case FILETYPE_TIMIT:
        return "TIMIT";
    default:
        return "unknown";
    }
}
