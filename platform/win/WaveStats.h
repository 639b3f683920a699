/// \file
/// What the wave driver in use can tell a calling program beyond the waveIn and
/// waveOut results: its name, the device it plays through, how many overruns
/// and underruns it recovered from, and why a device last failed. Every call
/// is safe from any thread.
#pragma once

#include <cstddef>

#include "win/WinTypes.h"

/// What ZoqGetWaveStats fills in.
struct ZoqWaveStats {
    unsigned long nOverruns;  ///< input: samples lost, recovered
    unsigned long nUnderruns;  ///< output: the card ran dry, recovered
};

/// "alsa" or "virtual" (ZOQAIN_WAVE_DRIVER); "" for an unknown name.
ZOQ_API const char* ZoqWaveDriverName();
/// The device of the driver in use: the ALSA PCM name, or "virtual" ("" with no driver).
/// Copies at most cchBuffer - 1 characters and a NUL; gives the full length.
ZOQ_API size_t ZoqWaveDeviceName(char* pszBuffer, size_t cchBuffer);
/// Counts since the process started or since ZoqResetWaveStats; zeros with no
/// driver. Nothing for a NULL pStats.
ZOQ_API void ZoqGetWaveStats(ZoqWaveStats* pStats);
/// Sets the driver's counts back to zero.
ZOQ_API void ZoqResetWaveStats();
/// The driver's last error ("" when none): why an open failed, or why a
/// device failed for good mid-stream (the flow then ends with every queued
/// buffer given back). Same copying rule as ZoqWaveDeviceName.
ZOQ_API size_t ZoqGetWaveDriverError(char* pszBuffer, size_t cchBuffer);
