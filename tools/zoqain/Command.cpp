#include "Command.h"

CCommand::CCommand(const char* pszName, const char* pszSummary, size_t nMinOperands, size_t nMaxOperands)
    : m_pszName(pszName), m_pszSummary(pszSummary), m_nMinOperands(nMinOperands), m_nMaxOperands(nMaxOperands)
{
}
