// Fault injection for the platform's service calls. A test names a call and
// makes its Nth call from now fail, once or from then on, with a chosen result
// (an MMRESULT, a NULL handle, an out-of-memory). Unarmed, a check is one
// relaxed atomic load. Not installed with the public headers: only the tests
// arm it.
#pragma once

#include <atomic>
#include <cstdint>

#include "win/WinTypes.h"

namespace zoq::fault {

ZOQ_API extern std::atomic<bool> g_bArmed;

// Slow path of ShouldFail: counts the call and decides.
ZOQ_API bool Trip(const char* pszCall, intptr_t* pResult);

// Called by a service at its start. TRUE means: fail now; *pResult (when not
// null) receives the result the test chose for this failure.
inline bool ShouldFail(const char* pszCall, intptr_t* pResult = nullptr)
{
    return g_bArmed.load(std::memory_order_relaxed) && Trip(pszCall, pResult);
}

// Makes the nth call (1 = the next one) of pszCall fail with nResult; with
// bFromThenOn every later call fails as well. A name that no call site
// checks would never trip: it throws std::invalid_argument at once.
ZOQ_API void Arm(const char* pszCall, unsigned nth, intptr_t nResult = 0, bool bFromThenOn = false);

// Whether a call site checks pszCall.
ZOQ_API bool Declared(const char* pszCall);

// Disarms every call.
ZOQ_API void Reset();

// How many times pszCall has been checked since it was armed.
ZOQ_API unsigned Calls(const char* pszCall);

}  // namespace zoq::fault
