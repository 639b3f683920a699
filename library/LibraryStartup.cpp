// The library's start-up: on process attach the raw entry hook, then the
// static objects, then the entry function; on detach the entry function, then
// the at-exit list, then the hook. The platform runs it when the library comes
// into the process and when it leaves.
#include "library/LibraryStartup.h"

#include "afx/Exception.h"
#include "afx/ModuleState.h"
#include "library/AtExitList.h"
#include "win/EntryTrace.h"
#include "win/Library.h"

namespace {

CAtExitList g_atExit;

BOOL ProcessAttach(HINSTANCE hInstance, LPVOID lpReserved)
{
    RawDllMain(hInstance, DLL_PROCESS_ATTACH, lpReserved);
    try {
        BuildStaticObjects(g_atExit);
    } catch (CException* e) {
        // Out of memory while building: the library does not load.
        e->Delete();
        g_atExit.RunAll();
        RestoreModuleLists();
        return FALSE;
    }
    if (DllMain(hInstance, DLL_PROCESS_ATTACH, lpReserved))
        return TRUE;
    g_atExit.RunAll();
    return FALSE;
}

BOOL WINAPI LibraryEntryPoint(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        return ProcessAttach(hInstance, lpReserved);
    BOOL bResult = DllMain(hInstance, dwReason, lpReserved);
    if (dwReason == DLL_PROCESS_DETACH) {
        g_atExit.RunAll();
        RawDllMain(hInstance, dwReason, lpReserved);
    }
    return bResult;
}

}  // namespace

BOOL WINAPI RawDllMain(HINSTANCE, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        AFX_MODULE_STATE* pModuleState = AfxGetModuleState();
        pModuleState->m_pClassInit = pModuleState->m_pClassList;
        pModuleState->m_pFactoryInit = pModuleState->m_pFactoryList;
        pModuleState->m_pClassList = NULL;
        pModuleState->m_pFactoryList = NULL;
        zoq::trace::EntryEvent("module state", "saved");
    }
    return TRUE;
}

void RestoreModuleLists()
{
    AFX_MODULE_STATE* pModuleState = AfxGetModuleState();
    pModuleState->m_pClassList = pModuleState->m_pClassInit;
    pModuleState->m_pFactoryList = pModuleState->m_pFactoryInit;
    pModuleState->m_pClassInit = NULL;
    pModuleState->m_pFactoryInit = NULL;
}

ZOQ_LIBRARY_STARTUP(&LibraryEntryPoint)
