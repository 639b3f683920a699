// A trace of what library entries build and destroy, so that tests can see the
// order. Unheard, an event is one atomic load. Not installed with the public
// headers: only the tests listen.
#pragma once

#include <atomic>

#include "win/WinTypes.h"

namespace zoq::trace {

// What happened ("built", "destroyed", ...) to what ("m_WaveAudio", ...).
typedef void (*EntrySink)(const char* pszSubject, const char* pszEvent);

// The listener, or NULL.
ZOQ_API extern std::atomic<EntrySink> g_pfnEntrySink;

inline void EntryEvent(const char* pszSubject, const char* pszEvent)
{
    if (EntrySink pfnSink = g_pfnEntrySink.load(std::memory_order_acquire))
        pfnSink(pszSubject, pszEvent);
}

}  // namespace zoq::trace
