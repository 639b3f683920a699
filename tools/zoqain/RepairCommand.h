// "zoqain repair": gives a WAVE file cut short (a recording whose program was
// killed, or whose disk filled) the RIFF and data sizes that its length
// allows, in a copy that then takes the file's place.
#pragma once

#include "Command.h"

class CRepairCommand : public CCommand {
public:
    CRepairCommand();
    int Run(const CArgParser& args) override;
};
