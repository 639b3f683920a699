// "zoqain info": type, encoding, channels, rate, data size, sample width and
// duration of sound files, as the component's file queries report them.
#pragma once

#include "Command.h"

class CInfoCommand : public CCommand {
public:
    CInfoCommand();
    int Run(const CArgParser& args) override;
};
