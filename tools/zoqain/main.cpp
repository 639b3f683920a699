// zoqain: the command-line calling program of the ZOQAin32 component.
#include <string>
#include <vector>

#include "CommandTable.h"
#include "win/WaveRates.h"

int main(int argc, char** argv)
{
    // A speech tool plays the rates speech comes at (TIMIT's 16000 Hz among
    // them); ZOQAIN_WAVE_RATES still decides when the user sets it.
    ZoqSetWideWaveRates();
    return CCommandTable().Main(std::vector<std::string>(argv + 1, argv + argc));
}
