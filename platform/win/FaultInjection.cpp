/*
 * Keeps planned failures in a table keyed by call name, under one mutex. Arm adds a plan and
 * raises g_bArmed, which lets ShouldFail reach Trip. Trip counts the call and decides; Reset
 * clears both table and flag.
 */
#include "win/FaultInjection.h"

#include <map>
#include <mutex>
#include <string>

namespace zoq::fault {

std::atomic<bool> g_bArmed{false};

namespace {

struct Plan {
    unsigned nCalls = 0;
    unsigned nFailAt = 0;
    intptr_t nResult = 0;
    bool bFromThenOn = false;
};

std::mutex& PlanLock()
{
    static std::mutex lock;
    return lock;
}

// Looked up by the caller's text as it is, so that a check allocates nothing
// whatever the length of the name.
typedef std::map<std::string, Plan, std::less<>> PlanMap;

PlanMap& Plans()
{
    static PlanMap plans;
    return plans;
}

}  // namespace

bool Trip(const char* pszCall, intptr_t* pResult)
{
    std::lock_guard<std::mutex> guard(PlanLock());
    auto it = Plans().find(pszCall);
    // A name without a plan is not counted, even while others are armed.
    if (it == Plans().end())
        return false;
    Plan& plan = it->second;
    ++plan.nCalls;
    // With nFailAt 3, calls 1 and 2 pass and call 3 fails; bFromThenOn makes call 4 fail too.
    bool bFail = plan.nCalls == plan.nFailAt || (plan.bFromThenOn && plan.nCalls > plan.nFailAt);
    if (bFail && pResult != nullptr)
        *pResult = plan.nResult;
    return bFail;
}

void Arm(const char* pszCall, unsigned nth, intptr_t nResult, bool bFromThenOn)
{
    std::lock_guard<std::mutex> guard(PlanLock());
    // Arming a name again replaces its plan, so counting restarts at zero.
    Plans()[pszCall] = Plan{0, nth, nResult, bFromThenOn};
    g_bArmed.store(true, std::memory_order_relaxed);
}

void Reset()
{
    std::lock_guard<std::mutex> guard(PlanLock());
    Plans().clear();
    g_bArmed.store(false, std::memory_order_relaxed);
}

unsigned Calls(const char* pszCall)
{
    std::lock_guard<std::mutex> guard(PlanLock());
    auto it = Plans().find(pszCall);
    return it == Plans().end() ? 0 : it->second.nCalls;
}

}  // namespace zoq::fault
