// Test control of the virtual sound card (ZOQAIN_WAVE_DRIVER=virtual). Not
// installed with the public headers. What is set here overrides the
// ZOQAIN_VIRTUAL_* settings until ResetCard; every function is safe from any
// thread. Failures of single calls come from fault injection (the call names
// of WaveApi.h), not from here.
#pragma once

#include <cstdint>
#include <vector>

#include "win/WinTypes.h"

namespace zoq::vcard {

enum class Pace {
    Realtime,  // one block per block time
    Fast,  // every queued block completes at once, without waiting
    Stepped,  // a block completes only when a test calls CompleteNext
};

// Back to the settings of the environment: no overrides, no failure, the
// kept output cleared. Devices that are open stay open.
ZOQ_API void ResetCard();

// Applies to devices opened from now on.
ZOQ_API void SetPace(Pace pace);

// The microphone plays these samples from the start, looping, in place of
// ZOQAIN_VIRTUAL_INPUT; applies to devices opened from now on.
ZOQ_API void SetInputSamples(const std::vector<int16_t>& samples);

// The speaker keeps everything it plays in memory, besides writing
// ZOQAIN_VIRTUAL_OUTPUT; OutputSamples gives what it kept so far.
ZOQ_API void KeepOutput(bool bKeep);
ZOQ_API std::vector<int16_t> OutputSamples();

// The card reports 0 input and 0 output devices (so waveInOpen and
// waveOutOpen fail with MMSYSERR_NODRIVER) while bNone holds.
ZOQ_API void SetNoDevices(bool bNone);

// Stepped pace: completes the oldest queued header of the open input (bInput)
// or output device, from the calling thread. FALSE when there is none (no
// device, nothing queued, or input not started).
ZOQ_API bool CompleteNext(bool bInput);

// Headers queued now on the open input or output device (0 when none is open).
ZOQ_API int QueuedBuffers(bool bInput);

// The card fails for good, as when it is unplugged: open devices give back
// every queued header and refuse further buffers; no device is reported
// until ResetCard.
ZOQ_API void FailForGood();

}  // namespace zoq::vcard
