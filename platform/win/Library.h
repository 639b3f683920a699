/// \file
/// Loading shared libraries that have an entry function. A library's entry runs
/// with process attach when the library comes into the process and with
/// process detach when it leaves. Under LoadLibraryA the loader runs the entry
/// after the system has mapped the library, and a FALSE entry makes the load
/// fail; a library that the program links directly runs its entry at start-up.
/// Entries run one at a time, process-wide.
#pragma once

#include "win/WinTypes.h"

#define DLL_PROCESS_DETACH 0  ///< The entry's reason: the library leaves the process.
#define DLL_PROCESS_ATTACH 1  ///< The entry's reason: the library came into the process.
#define DLL_THREAD_ATTACH 2  ///< A thread started (never given on this platform).
#define DLL_THREAD_DETACH 3  ///< A thread ended (never given on this platform).

/// An exported function as GetProcAddress gives it; cast it to its own type.
typedef INT_PTR(WINAPI* FARPROC)();
/// A library's entry function: FALSE from DLL_PROCESS_ATTACH refuses the load.
typedef BOOL(WINAPI* PDLL_ENTRY)(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

/// Maps the library and runs the entry of each library that came in with it,
/// dependencies first. NULL when the library cannot be mapped or an entry gives
/// FALSE; the libraries of that load are then detached again and unmapped. A
/// library already in the process is only counted again. Fault point
/// "LoadLibraryA". Any thread; loads and entries run one at a time.
ZOQ_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);

/// The address of an exported function of the library, or NULL; NULL also for
/// a handle that names no library in the process (one freed for the last time).
/// Any thread.
ZOQ_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

/// Undoes one LoadLibraryA. The last one runs the entry with process detach,
/// then unmaps the library; a library that the program links stays until the
/// program exits. FALSE for a handle that LoadLibraryA did not give. Any thread.
ZOQ_API BOOL WINAPI FreeLibrary(HMODULE hModule);

namespace zoq::win {

/// Called by a library's start-up code when the system maps it; pDsoHandle
/// identifies the library. Under LoadLibraryA the entry waits for the loader;
/// otherwise it runs now, and a FALSE entry ends the process, as a program
/// whose library cannot initialise does not start. After a successful attach
/// the detach runs when the library is unmapped or the process exits,
/// whichever comes first, unless FreeLibrary ran it before.
ZOQ_API void StartLibrary(PDLL_ENTRY pfnEntry, void* pDsoHandle);

}  // namespace zoq::win

/// The start-up code of a library with an entry function; one source of the
/// library uses it once. It runs ahead of the library's static constructors, so
/// that at start-up the entry comes before any of them; under LoadLibraryA the
/// entry runs after the system has mapped the library.
#define ZOQ_LIBRARY_STARTUP(pfnEntry)                                 \
    extern "C" void* __dso_handle;                                    \
    __attribute__((constructor(101))) static void ZoqLibraryStartup() \
    {                                                                 \
        ::zoq::win::StartLibrary(pfnEntry, &__dso_handle);            \
    }
