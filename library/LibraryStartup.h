// The pieces of the library's load and unload, as its start-up runs them.
#pragma once

#include "win/WinTypes.h"

class CAtExitList;

// Process attach: saves the current module state's class and factory lists
// and empties both, so that the classes registered while the static objects
// are built form a list of this library's own. Does nothing otherwise.
BOOL WINAPI RawDllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);

// On a load that does not get as far as the extension-module set-up: gives
// the saved lists back.
void RestoreModuleLists();

// Builds the library's static objects in their order, entering the
// destruction of each into atExit right after it is built.
void BuildStaticObjects(CAtExitList& atExit);

// The library's entry function: the extension-module set-up on process
// attach (FALSE when the library must not load) and its end on detach.
BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);
