/// \file
/// The sample rates the sound card opens at. The set is ZOQAIN_WAVE_RATES (a
/// comma-separated list of rates in Hz) when it is set; else the calling
/// program's own default (ZoqSetDefaultWaveRates); else, on a thread where a
/// session opens the card (ZoqUseSessionWaveRates), the wide set; else 8000,
/// 11025 and 22050 Hz. The setting is read at every call, so a change reaches
/// the next open. Every call is safe from any thread.
#pragma once

#include <cstddef>

#include "win/WinTypes.h"

/// The lowest and highest rate ZOQAIN_WAVE_RATES may list.
enum : DWORD { ZOQ_WAVE_RATE_MIN = 1000, ZOQ_WAVE_RATE_MAX = 384000 };

/// The rates of the set, ascending and each once: copies at most nMax into
/// pRates (none for a NULL pRates) and gives how many there are. 0 when
/// ZOQAIN_WAVE_RATES is not a list of rates.
ZOQ_API size_t ZoqGetWaveRates(DWORD* pRates, size_t nMax);
/// TRUE when dwRate is one of the set.
ZOQ_API BOOL ZoqIsWaveRate(DWORD dwRate);
/// The calling program's default set, used while ZOQAIN_WAVE_RATES is unset
/// or empty; rates outside ZOQ_WAVE_RATE_MIN..ZOQ_WAVE_RATE_MAX are left out.
/// nRates 0 goes back to 8000, 11025 and 22050 Hz.
ZOQ_API void ZoqSetDefaultWaveRates(const DWORD* pRates, size_t nRates);
/// Makes the calling program's default the wider set that zoqain and the
/// Python package take for themselves: 8000, 11025, 16000, 22050, 32000,
/// 44100 and 48000 Hz.
ZOQ_API void ZoqSetWideWaveRates();
/// TRUE while a session opens the sound card on the calling thread: the
/// calling thread's set is then the wide one, unless ZOQAIN_WAVE_RATES or the
/// program's own default says otherwise. Gives the thread's state before the
/// call, so that a caller can put it back.
ZOQ_API BOOL ZoqUseSessionWaveRates(BOOL bSession);
/// Why dwRate does not open, naming the setting and the set (or what is wrong
/// with the setting); "" for a rate of the set, and "" while the set is the
/// library's own 8000, 11025 and 22050 Hz, whose refusal needs no more words.
/// Copies at most cchBuffer - 1 characters and a NUL; gives the full length.
ZOQ_API size_t ZoqWaveRateRefusal(DWORD dwRate, char* pszBuffer, size_t cchBuffer);
