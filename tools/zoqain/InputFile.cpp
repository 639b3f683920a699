#include "InputFile.h"

#include <cstring>

#include "CommandError.h"

namespace {

const char kStandardInput[] = "standard input";

// The spooled file's path, for InWords; one standard input a process, and
// a failure may be told after the file is gone.
std::string g_strSpooled;

}  // namespace

CInputFile::CInputFile(const std::string& strOperand) : m_strPath(strOperand)
{
    if (strOperand != "-")
        return;
    m_strName = kStandardInput;
    char szPath[64];
    m_hSpool = mmioSpoolStandardInput(szPath, sizeof szPath);
    if (m_hSpool == NULL)
        throw CCommandError(CCommandError::ForFile(
            kStandardInput, std::string("cannot be kept for reading in the folder for temporary files (TMPDIR): ") +
                                std::strerror(mmioGetLastError())));
    m_strPath = szPath;
    g_strSpooled = m_strPath;
}

CInputFile::~CInputFile()
{
    if (m_hSpool != NULL)
        mmioClose(m_hSpool, 0);
}

std::string CInputFile::InWords(std::string strText)
{
    if (g_strSpooled.empty())
        return strText;
    for (size_t nAt = 0; (nAt = strText.find(g_strSpooled, nAt)) != std::string::npos; nAt += sizeof kStandardInput - 1)
        strText.replace(nAt, g_strSpooled.size(), kStandardInput);
    return strText;
}
