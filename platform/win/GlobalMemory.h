/// \file
/// The global heap: handles to blocks that are locked to get their address.
/// Every call is safe from any thread.
#pragma once

#include "win/WinTypes.h"

#define GMEM_FIXED 0x0000  ///< The handle is the block's address.
#define GMEM_MOVEABLE 0x0002  ///< The handle is a number; GlobalLock gives the address.
#define GMEM_ZEROINIT 0x0040  ///< The block starts zeroed.
#define GMEM_SHARE 0x2000  ///< Accepted; blocks are always shared in the process.
#define GMEM_DDESHARE 0x2000  ///< Accepted; the same as GMEM_SHARE.
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)  ///< Moveable and zeroed.
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)  ///< Fixed and zeroed.

/// Allocates a block of dwBytes (GMEM_* flags); NULL on failure. Fault point "GlobalAlloc".
ZOQ_API HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
/// The block's address, counting a lock of a moveable block; NULL for an
/// unknown handle or on failure. Fault point "GlobalLock".
ZOQ_API LPVOID GlobalLock(HGLOBAL hMem);
/// Takes back one lock; FALSE once the lock count reaches 0 (or was 0, or the handle is unknown).
ZOQ_API BOOL GlobalUnlock(HGLOBAL hMem);
/// Frees the block, locked or not: NULL on success, the handle on failure (an unknown handle).
ZOQ_API HGLOBAL GlobalFree(HGLOBAL hMem);
/// The size given to GlobalAlloc; 0 for an unknown handle.
ZOQ_API size_t GlobalSize(HGLOBAL hMem);
