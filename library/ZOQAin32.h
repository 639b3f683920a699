/// \file
/// The library's exported registration. A calling program that loads stored
/// objects of the library's classes by name (a CFloatVector from an archive)
/// calls ZOQAin_InitExtDll once, after loading the library; components work
/// without it.
#pragma once

#include "win/WinTypes.h"

/// Links the library's run-time classes into the search of the calling
/// program's class library. Throws CMemoryException* when the link cannot be
/// allocated. Call it from one thread, before other threads look classes up.
extern "C" ZOQ_API void ZOQAin_InitExtDll();
