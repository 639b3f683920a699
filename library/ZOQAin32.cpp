// The library's entry function and its registration with the calling
// program's class library.
#include "library/ZOQAin32.h"

#include "afx/ModuleState.h"
#include "library/LibraryStartup.h"
#include "win/EntryTrace.h"
#include "win/Library.h"

namespace {

AFX_EXTENSION_MODULE g_extensionModule = {};

}  // namespace

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        if (!AfxInitExtensionModule(g_extensionModule, hInstance)) {
            zoq::trace::EntryEvent("extension module", "refused");
            return FALSE;
        }
        zoq::trace::EntryEvent("extension module", "initialised");
    } else if (dwReason == DLL_PROCESS_DETACH) {
        // Only this library's links go, not every library's.
        AfxTermExtensionModule(g_extensionModule, FALSE);
        zoq::trace::EntryEvent("extension module", "terminated");
    }
    return TRUE;
}

extern "C" void ZOQAin_InitExtDll()
{
    // The class library owns the link from now on and deletes it when the
    // library unloads.
    new CDynLinkLibrary(g_extensionModule, FALSE);
}
