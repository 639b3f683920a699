/*
 * Keeps the process-wide class and library lists, and moves an extension library's classes out of
 * the main list into its own record. AfxInitExtensionModule must fill that record before a
 * CDynLinkLibrary is built from it, since the constructor copies the list heads.
 * AfxTermExtensionModule deletes the links, whose destructor takes them off the library list.
 */
#include "afx/ModuleState.h"

#include "win/FaultInjection.h"

namespace {

// Zero-filled before any static object is built, so libraries may register
// their classes from their own static constructors.
AFX_MODULE_STATE g_moduleState;

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState()
{
    return &g_moduleState;
}

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule)
{
    // A repeat would store the NULL left in m_pClassInit as the class list and so empty it.
    if (state.bInitialized)
        return TRUE;
    AFX_MODULE_STATE* pModuleState = AfxGetModuleState();
    if (zoq::fault::ShouldFail("AfxInitExtensionModule")) {
        // The library will not stay: give the saved lists back, so that no
        // record of the departing library remains in the search.
        pModuleState->m_pClassList = pModuleState->m_pClassInit;
        pModuleState->m_pFactoryList = pModuleState->m_pFactoryInit;
        pModuleState->m_pClassInit = NULL;
        pModuleState->m_pFactoryInit = NULL;
        // The record is left as it was, so AfxTermExtensionModule skips it while bInitialized is
        // FALSE.
        return FALSE;
    }
    state.pFirstSharedClass = pModuleState->m_pClassList;
    state.pFirstSharedFactory = pModuleState->m_pFactoryList;
    pModuleState->m_pClassList = pModuleState->m_pClassInit;
    pModuleState->m_pFactoryList = pModuleState->m_pFactoryInit;
    pModuleState->m_pClassInit = NULL;
    pModuleState->m_pFactoryInit = NULL;
    state.hModule = hModule;
    state.hResource = hModule;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll)
{
    if (!state.bInitialized)
        return;
    CDynLinkLibrary* pDLL = AfxGetModuleState()->m_pLibraryList;
    while (pDLL != NULL) {
        // Read the link first: the delete frees the object that holds it.
        CDynLinkLibrary* pNext = pDLL->m_pNextDLL;
        if (bAll || pDLL->m_hModule == state.hModule)
            delete pDLL;
        pDLL = pNext;
    }
}

IMPLEMENT_DYNAMIC(CDynLinkLibrary, CObject)

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule),
      m_hResource(state.hResource),
      m_pClassList(state.pFirstSharedClass),
      m_pFactoryList(state.pFirstSharedFactory),
      m_bSystem(bSystem)
{
    AFX_MODULE_STATE* pModuleState = AfxGetModuleState();
    m_pNextDLL = pModuleState->m_pLibraryList;
    pModuleState->m_pLibraryList = this;
}

CDynLinkLibrary::~CDynLinkLibrary()
{
    // Walking the addresses of the links treats head and middle alike: in a list of third, second,
    // first, deleting third sets m_pLibraryList to second, while deleting second makes third point
    // to first.
    for (CDynLinkLibrary** ppLink = &AfxGetModuleState()->m_pLibraryList; *ppLink != NULL;
         ppLink = &(*ppLink)->m_pNextDLL) {
        if (*ppLink == this) {
            *ppLink = m_pNextDLL;
            break;
        }
    }
}
