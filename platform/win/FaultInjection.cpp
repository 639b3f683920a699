#include "win/FaultInjection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace zoq::fault {

std::atomic<bool> g_bArmed{false};

namespace {

// Every name a call site checks. A test that arms another name has a typo or
// outlived its call site, and would pass without anything failing.
const char* const kDeclaredCalls[] = {
    // the class library
    "Allocate",
    "AfxInitExtensionModule",
    // memory, windows, libraries
    "GlobalAlloc",
    "GlobalLock",
    "CreateWindow",
    "LoadLibraryA",
    // buffered RIFF files, and the system calls that put a replacing file in place
    "mmioOpen",
    "mmioClose",
    "mmioRead",
    "mmioWrite",
    "mmioSeek",
    "mmioDescend",
    "mmioAscend",
    "mmioFlush",
    "mmioCommit",
    "mmioCreateChunk",
    "mmioOpen.create",
    "mmioCommit.fsync",
    "mmioCommit.fdatasync",
    "mmioCommit.rename",
    "mmioSpoolStandardInput",
    // wave devices
    "waveInGetNumDevs",
    "waveInOpen",
    "waveInPrepareHeader",
    "waveInUnprepareHeader",
    "waveInAddBuffer",
    "waveInStart",
    "waveInStop",
    "waveInReset",
    "waveInClose",
    "waveOutGetNumDevs",
    "waveOutOpen",
    "waveOutPrepareHeader",
    "waveOutUnprepareHeader",
    "waveOutWrite",
    "waveOutReset",
    "waveOutClose",
    // the ALSA driver's transfers
    "snd_pcm_readi",
    "snd_pcm_writei",
    "snd_pcm_delay",
};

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

bool Declared(const char* pszCall)
{
    for (const char* pszDeclared : kDeclaredCalls)
        if (std::strcmp(pszDeclared, pszCall) == 0)
            return true;
    return false;
}

bool Trip(const char* pszCall, intptr_t* pResult)
{
    std::lock_guard<std::mutex> guard(PlanLock());
    auto it = Plans().find(pszCall);
    if (it == Plans().end()) {
        // Only a test arms the switch: a call site missing from the table is
        // a fault of ours that no test could arm, so it stops the run.
        if (!Declared(pszCall)) {
            std::fprintf(stderr, "fault point \"%s\" is checked but not declared\n", pszCall);
            std::abort();
        }
        return false;
    }
    Plan& plan = it->second;
    ++plan.nCalls;
    bool bFail = plan.nCalls == plan.nFailAt || (plan.bFromThenOn && plan.nCalls > plan.nFailAt);
    if (bFail && pResult != nullptr)
        *pResult = plan.nResult;
    return bFail;
}

void Arm(const char* pszCall, unsigned nth, intptr_t nResult, bool bFromThenOn)
{
    if (!Declared(pszCall))
        throw std::invalid_argument(std::string("no call site checks the fault point \"") + pszCall + "\"");
    std::lock_guard<std::mutex> guard(PlanLock());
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
