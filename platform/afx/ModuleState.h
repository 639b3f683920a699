// Module state and extension libraries. The current module state keeps the
// run-time classes that are found by name; an extension library gathers its
// own classes while its static objects are built (AFX_CLASSINIT), takes them
// into its AFX_EXTENSION_MODULE record, and links them into the search with a
// CDynLinkLibrary.
#pragma once

#include "afx/Object.h"

class CDynLinkLibrary;

struct ZOQ_API AFX_MODULE_STATE {
    CRuntimeClass* m_pClassList;       // classes registered in this module
    void* m_pFactoryList;              // class factories (none on this platform)
    CDynLinkLibrary* m_pLibraryList;   // linked extension libraries, newest first
    CRuntimeClass* m_pClassInit;       // saved by a library's raw entry hook
    void* m_pFactoryInit;              // saved by a library's raw entry hook
};

ZOQ_API AFX_MODULE_STATE* AfxGetModuleState();

struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
    HMODULE hResource;
    CRuntimeClass* pFirstSharedClass;
    void* pFirstSharedFactory;
};

// Takes the classes gathered since the raw entry hook into the record and
// gives the saved lists back. FALSE on failure. Fault point
// "AfxInitExtensionModule".
ZOQ_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
// Removes the library's link objects (every library's when bAll).
ZOQ_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

class ZOQ_API CDynLinkLibrary : public CObject {
    DECLARE_DYNAMIC(CDynLinkLibrary)
public:
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
    ~CDynLinkLibrary() override;

    HMODULE m_hModule;
    HMODULE m_hResource;
    CRuntimeClass* m_pClassList;
    void* m_pFactoryList;
    BOOL m_bSystem;
    CDynLinkLibrary* m_pNextDLL;
};
