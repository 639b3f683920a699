// Preloaded into a program under test: arms the platform's fault switches
// named in ZOQ_FAULTS before main runs, so that a failure deep in a service
// can be tried on the whole program. The setting is a comma-separated list of
// call:nth[:result[:always]], e.g. "mmioAscend:1" or "waveInReset:1:1:1".
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "win/FaultInjection.h"

namespace {

// False, having said why, for a switch that could never trip: the run
// would pass untried.
bool ArmOne(const std::string& strSwitch)
{
    std::istringstream in(strSwitch);
    std::string strCall, strNth, strResult, strAlways;
    std::getline(in, strCall, ':');
    std::getline(in, strNth, ':');
    std::getline(in, strResult, ':');
    std::getline(in, strAlways, ':');
    if (strCall.empty())
        return true;
    const unsigned nth = strNth.empty() ? 1u : static_cast<unsigned>(std::stoul(strNth));
    // Without a result the call fails with 1, an error for every service.
    const intptr_t nResult = strResult.empty() ? 1 : static_cast<intptr_t>(std::stol(strResult));
    // Asked first rather than caught from Arm: zoqain carries a C++ run-time
    // of its own, from which the shim's cannot catch.
    if (!zoq::fault::Declared(strCall.c_str())) {
        std::fprintf(stderr, "ZOQ_FAULTS: no call site checks the fault point \"%s\"\n", strCall.c_str());
        return false;
    }
    zoq::fault::Arm(strCall.c_str(), nth, nResult, strAlways == "1");
    return true;
}

bool ArmAll(const char* pszFaults)
{
    std::istringstream in(pszFaults);
    std::string strSwitch;
    while (std::getline(in, strSwitch, ','))
        if (!ArmOne(strSwitch))
            return false;
    return true;
}

__attribute__((constructor)) void ArmFromEnvironment()
{
    const char* pszFaults = std::getenv("ZOQ_FAULTS");
    if (pszFaults != nullptr && !ArmAll(pszFaults))
        std::exit(2);
}

}  // namespace
