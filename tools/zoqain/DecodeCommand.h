// "zoqain decode": the samples a WAVE or TIMIT file stores, as a 16-bit
// mono WAVE file that any other tool reads: byte order, SPHERE layout and
// shorten decoded by the library's readers, no blocks and no mean removed.
#pragma once

#include "Command.h"

class CDecodeCommand : public CCommand {
public:
    CDecodeCommand();
    int Run(const CArgParser& args) override;
};
