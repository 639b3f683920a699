// "zoqain info": type, encoding, channels, rate, data size, sample width and
// duration of sound files, as the component's file queries report them.
#pragma once

#include "Command.h"

class CInfoCommand : public CCommand {
public:
    CInfoCommand();
    const char* Help() const override;
    void Declare(CArgParser& args) const override;
    int Run(const CArgParser& args) override;
};
