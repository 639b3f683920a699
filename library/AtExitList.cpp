/*
 * Chains entries through their own links, taking each one off before running it.
 */
#include "library/AtExitList.h"

void CAtExitList::Add(Entry& entry)
{
    entry.pNext = m_pHead;
    m_pHead = &entry;
}

void CAtExitList::RunAll()
{
    while (Entry* pEntry = m_pHead) {
        m_pHead = pEntry->pNext;
        pEntry->pfnRun(pEntry);
    }
}
