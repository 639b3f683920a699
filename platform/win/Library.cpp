#include "win/Library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "win/FaultInjection.h"

extern "C" int __cxa_atexit(void (*pfnFunc)(void*), void* pArg, void* pDsoHandle);

namespace {

// A library in the process. Its HMODULE is its link map, which is also the
// system's handle for it.
struct LoadedLibrary {
    HMODULE hModule = NULL;
    PDLL_ENTRY pfnEntry = NULL;  // NULL for a library without an entry
    void* pDsoHandle = NULL;
    bool bAttached = false;
    bool bLinked = false;  // attached at start-up: only process exit detaches it
    bool bDetachRegistered = false;
    unsigned nLoadCount = 0;  // LoadLibraryA calls not yet undone
};

// An entry that came in with a LoadLibraryA still running on this thread.
struct PendingEntry {
    PDLL_ENTRY pfnEntry;
    void* pDsoHandle;
};

thread_local std::vector<PendingEntry>* t_pPendingEntries = NULL;

// Entries run one at a time, as under the system's loader lock. Never held
// across the system's own map or unmap, which run start-up code themselves.
// Both live for the whole process: detaches still run while it exits.
std::recursive_mutex& EntryLock()
{
    static auto* pLock = new std::recursive_mutex;
    return *pLock;
}

std::vector<LoadedLibrary*>& Libraries()
{
    static auto* pLibraries = new std::vector<LoadedLibrary*>;
    return *pLibraries;
}

HMODULE ModuleOf(void* pAddress)
{
    Dl_info info;
    struct link_map* pMap = NULL;
    if (dladdr1(pAddress, &info, reinterpret_cast<void**>(&pMap), RTLD_DL_LINKMAP) == 0)
        return NULL;
    return reinterpret_cast<HMODULE>(pMap);
}

LoadedLibrary* Find(HMODULE hModule)
{
    for (LoadedLibrary* pLib : Libraries()) {
        if (pLib->hModule == hModule)
            return pLib;
    }
    return NULL;
}

LoadedLibrary& FindOrAdd(HMODULE hModule)
{
    if (LoadedLibrary* pLib = Find(hModule))
        return *pLib;
    auto* pLib = new LoadedLibrary;
    pLib->hModule = hModule;
    Libraries().push_back(pLib);
    return *pLib;
}

void Forget(LoadedLibrary* pLib)
{
    auto& libs = Libraries();
    libs.erase(std::remove(libs.begin(), libs.end(), pLib), libs.end());
    delete pLib;
}

// Drops the record of a library that no load holds and no detach will visit.
void ForgetIfUnused(HMODULE hModule)
{
    LoadedLibrary* pLib = Find(hModule);
    if (pLib != NULL && pLib->nLoadCount == 0 && !pLib->bDetachRegistered)
        Forget(pLib);
}

void Detach(LoadedLibrary& lib, LPVOID lpReserved)
{
    if (!lib.bAttached)
        return;
    lib.bAttached = false;
    lib.pfnEntry(lib.hModule, DLL_PROCESS_DETACH, lpReserved);
}

// Runs when the system unmaps the library or the process exits, whichever
// comes first.
void DetachOnUnmap(void* pArg)
{
    std::lock_guard<std::recursive_mutex> guard(EntryLock());
    auto* pLib = static_cast<LoadedLibrary*>(pArg);
    Detach(*pLib, NULL);
    Forget(pLib);
}

// Registered only once the entry has built what it builds, so that the
// detach comes before the exit of everything that was there when it did.
bool Attach(LoadedLibrary& lib, LPVOID lpReserved)
{
    if (lib.bAttached)
        return true;
    if (!lib.pfnEntry(lib.hModule, DLL_PROCESS_ATTACH, lpReserved))
        return false;
    lib.bAttached = true;
    if (!lib.bDetachRegistered) {
        if (__cxa_atexit(&DetachOnUnmap, &lib, lib.pDsoHandle) != 0) {
            Detach(lib, NULL);
            return false;
        }
        lib.bDetachRegistered = true;
    }
    return true;
}

LoadedLibrary& Adopt(const PendingEntry& entry)
{
    LoadedLibrary& lib = FindOrAdd(ModuleOf(entry.pDsoHandle));
    lib.pfnEntry = entry.pfnEntry;
    lib.pDsoHandle = entry.pDsoHandle;
    return lib;
}

// Attaches the libraries that came in with one load, dependencies first; on a
// refusal detaches the ones before it again, newest first.
bool AttachAll(const std::vector<LoadedLibrary*>& arrivals)
{
    for (size_t i = 0; i < arrivals.size(); ++i) {
        if (Attach(*arrivals[i], NULL))
            continue;
        for (size_t j = i; j-- > 0;)
            Detach(*arrivals[j], NULL);
        for (LoadedLibrary* pLib : arrivals)
            ForgetIfUnused(pLib->hModule);
        return false;
    }
    return true;
}

}  // namespace

void zoq::win::StartLibrary(PDLL_ENTRY pfnEntry, void* pDsoHandle)
{
    if (t_pPendingEntries != NULL) {
        t_pPendingEntries->push_back(PendingEntry{pfnEntry, pDsoHandle});
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(EntryLock());
    LoadedLibrary& lib = Adopt(PendingEntry{pfnEntry, pDsoHandle});
    lib.bLinked = true;
    // A non-null reserved word tells the entry that the load is not dynamic.
    static char s_staticLoad;
    if (Attach(lib, &s_staticLoad))
        return;
    Dl_info info;
    const char* pszName = dladdr(pDsoHandle, &info) != 0 ? info.dli_fname : "a library";
    std::fprintf(stderr, "%s: initialisation failed; the program cannot start.\n", pszName);
    _exit(127);
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    if (lpLibFileName == NULL || zoq::fault::ShouldFail("LoadLibraryA"))
        return NULL;
    std::vector<PendingEntry> pending;
    std::vector<PendingEntry>* pOuter = t_pPendingEntries;
    t_pPendingEntries = &pending;
    void* pHandle = dlopen(lpLibFileName, RTLD_NOW | RTLD_LOCAL);
    t_pPendingEntries = pOuter;
    if (pHandle == NULL)
        return NULL;

    HMODULE hModule = reinterpret_cast<HMODULE>(pHandle);
    bool bAttached;
    {
        std::lock_guard<std::recursive_mutex> guard(EntryLock());
        std::vector<LoadedLibrary*> arrivals;
        arrivals.reserve(pending.size());
        for (const PendingEntry& entry : pending)
            arrivals.push_back(&Adopt(entry));
        // A library that stayed mapped after its last FreeLibrary enters again.
        LoadedLibrary& lib = FindOrAdd(hModule);
        if (lib.pfnEntry != NULL && !lib.bAttached &&
            std::find(arrivals.begin(), arrivals.end(), &lib) == arrivals.end())
            arrivals.push_back(&lib);
        bAttached = AttachAll(arrivals);
        if (bAttached)
            ++FindOrAdd(hModule).nLoadCount;
        else
            ForgetIfUnused(hModule);
    }
    if (!bAttached) {
        dlclose(pHandle);
        return NULL;
    }
    return hModule;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    // A "name" below 0x10000 is an ordinal; libraries here export by name only.
    if (hModule == NULL || (reinterpret_cast<ULONG_PTR>(lpProcName) >> 16) == 0)
        return NULL;
    // Only a library that is in the process is asked: the system would read a
    // stale or made-up handle as its own record.
    std::lock_guard<std::recursive_mutex> guard(EntryLock());
    const LoadedLibrary* pLib = Find(hModule);
    if (pLib == NULL || (pLib->nLoadCount == 0 && !pLib->bAttached))
        return NULL;
    return reinterpret_cast<FARPROC>(dlsym(reinterpret_cast<void*>(hModule), lpProcName));
}

BOOL WINAPI FreeLibrary(HMODULE hModule)
{
    {
        std::lock_guard<std::recursive_mutex> guard(EntryLock());
        LoadedLibrary* pLib = Find(hModule);
        if (pLib == NULL || pLib->nLoadCount == 0)
            return FALSE;
        if (--pLib->nLoadCount == 0) {
            if (pLib->pfnEntry == NULL)
                Forget(pLib);
            else if (!pLib->bLinked)
                Detach(*pLib, NULL);
        }
    }
    dlclose(reinterpret_cast<void*>(hModule));
    return TRUE;
}
