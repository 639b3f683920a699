// "zoqain devices": the driver in use, its ALSA device, and whether input
// and output open at each of the three rates of the sound card.
#pragma once

#include "Command.h"

class CDevicesCommand : public CCommand {
public:
    const char* Name() const override { return "devices"; }
    const char* Summary() const override;
    const char* Help() const override;
    void Declare(CArgParser& args) const override;
    size_t MinOperands() const override { return 0; }
    size_t MaxOperands() const override { return 0; }
    int Run(const CArgParser& args) override;
};
