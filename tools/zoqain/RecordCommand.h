// "zoqain record": live input with recording; every delivered block is
// written back into the new WAVE file.
#pragma once

#include "LiveCommand.h"

class CRecordCommand : public CLiveCommand {
public:
    const char* Name() const override { return "record"; }
    const char* Summary() const override;
    const char* Help() const override;
    void Declare(CArgParser& args) const override;
    size_t MinOperands() const override { return 1; }
    size_t MaxOperands() const override { return 1; }
    int Run(const CArgParser& args) override;

protected:
    void TakeBlock(CAudioSession& session, CFloatVector& block) override;
};
