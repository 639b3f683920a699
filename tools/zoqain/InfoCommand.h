// "zoqain info": type, rate, data size, sample width and duration of sound
// files, as the component's file information query reports them.
#pragma once

#include "Command.h"

class CInfoCommand : public CCommand {
public:
    const char* Name() const override { return "info"; }
    const char* Summary() const override;
    const char* Help() const override;
    void Declare(CArgParser& args) const override;
    size_t MinOperands() const override { return 1; }
    size_t MaxOperands() const override { return static_cast<size_t>(-1); }
    int Run(const CArgParser& args) override;
};
