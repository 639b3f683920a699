// "zoqain listen": live input with a level meter.
#pragma once

#include "LiveCommand.h"

class CListenCommand : public CLiveCommand {
public:
    const char* Name() const override { return "listen"; }
    const char* Summary() const override;
    const char* Help() const override;
    void Declare(CArgParser& args) const override;
    size_t MinOperands() const override { return 0; }
    size_t MaxOperands() const override { return 0; }
    int Run(const CArgParser& args) override;

protected:
    void TakeBlock(CAudioSession& session, CFloatVector& block) override;
};
