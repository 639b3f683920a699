// The global heap: handles to blocks that are locked to get their address.
#pragma once

#include "win/WinTypes.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// NULL on failure. Fault point "GlobalAlloc".
ZOQ_API HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
// NULL on failure. Fault point "GlobalLock".
ZOQ_API LPVOID GlobalLock(HGLOBAL hMem);
// FALSE once the lock count reaches 0.
ZOQ_API BOOL GlobalUnlock(HGLOBAL hMem);
// NULL on success, the handle on failure.
ZOQ_API HGLOBAL GlobalFree(HGLOBAL hMem);
ZOQ_API size_t GlobalSize(HGLOBAL hMem);
