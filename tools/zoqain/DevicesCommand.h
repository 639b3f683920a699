// "zoqain devices": the driver in use, its ALSA device, and whether input
// and output open at each of the three rates of the sound card.
#pragma once

#include "Command.h"

class CDevicesCommand : public CCommand {
public:
    CDevicesCommand();
    int Run(const CArgParser& args) override;
};
