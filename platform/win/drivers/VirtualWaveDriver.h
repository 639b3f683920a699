// The virtual sound card: a deterministic stand-in for a real one, for tests
// and for machines without a card. Its microphone plays ZOQAIN_VIRTUAL_INPUT
// (a WAVE file of 16-bit mono samples, looping; silence when unset), its
// speaker writes ZOQAIN_VIRTUAL_OUTPUT (a WAVE file at the open rate;
// discarded when unset), paced by ZOQAIN_VIRTUAL_PACE (realtime or fast).
// Tests drive it further through VirtualWaveCard.h.
#pragma once

#include "win/drivers/WaveDriver.h"

namespace zoq::wave {

class CVirtualWaveDriver : public Driver {
public:
    UINT GetNumDevs(Direction direction) override;
    MMRESULT Open(const StreamTarget& target, Stream** ppStream) override;
    std::string DeviceName() override;
    void GetStats(ZoqWaveStats* pStats) override;
    void ResetStats() override;
    std::string LastError() override;
};

// The one instance, for the driver table.
Driver& VirtualWaveDriver();

}  // namespace zoq::wave
