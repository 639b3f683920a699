/// \file
/// Module state and extension libraries. The current module state keeps the
/// run-time classes that are found by name; an extension library gathers its
/// own classes while its static objects are built (AFX_CLASSINIT), takes them
/// into its AFX_EXTENSION_MODULE record, and links them into the search with a
/// CDynLinkLibrary. The lists carry no lock: they change while libraries load,
/// which happens one at a time, before other threads look classes up.
#pragma once

#include "afx/Object.h"

class CDynLinkLibrary;

/// The process's module state: the classes found by name and the linked libraries.
struct ZOQ_API AFX_MODULE_STATE {
    CRuntimeClass* m_pClassList;  ///< classes registered in this module
    void* m_pFactoryList;  ///< class factories (none on this platform)
    CDynLinkLibrary* m_pLibraryList;  ///< linked extension libraries, newest first
    CRuntimeClass* m_pClassInit;  ///< saved by a library's raw entry hook
    void* m_pFactoryInit;  ///< saved by a library's raw entry hook
};

/// The current module state; never NULL.
ZOQ_API AFX_MODULE_STATE* AfxGetModuleState();

/// An extension library's record of its own classes, kept by the library.
struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;  ///< TRUE once AfxInitExtensionModule succeeded
    HMODULE hModule;  ///< the library
    HMODULE hResource;  ///< the library (its resources)
    CRuntimeClass* pFirstSharedClass;  ///< the library's class list
    void* pFirstSharedFactory;  ///< the library's factories (none)
};

/// Takes the classes gathered since the raw entry hook into the record and
/// gives the saved lists back. FALSE on failure. Fault point
/// "AfxInitExtensionModule". TRUE at once for a record already initialised.
ZOQ_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
/// Removes the library's link objects (every library's when bAll).
ZOQ_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);

/// A library's link into the class search: made with new, and deleted by
/// AfxTermExtensionModule.
class ZOQ_API CDynLinkLibrary : public CObject {
    DECLARE_DYNAMIC(CDynLinkLibrary)
public:
    /// Links the record's classes into the search, newest library first; throws
    /// CMemoryException* when new cannot allocate it.
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
    /// Unlinks it from the search.
    ~CDynLinkLibrary() override;

    HMODULE m_hModule;  ///< the library
    HMODULE m_hResource;  ///< the library (its resources)
    CRuntimeClass* m_pClassList;  ///< the library's classes
    void* m_pFactoryList;  ///< the library's factories (none)
    BOOL m_bSystem;  ///< as given; not used
    CDynLinkLibrary* m_pNextDLL;  ///< the next link, older
};
