/// \file
/// The platform's settings: every environment variable it reads, with its
/// default and meaning, in one table. This is the only code that reads the
/// environment; the drivers and the rate set ask it at each open, so a change
/// reaches the next open. Every call is safe from any thread.
#pragma once

#include <cstddef>

#include "win/WinTypes.h"

/// The settings, in the order the table lists them.
enum ZoqSettingId {
    ZOQ_SETTING_WAVE_DRIVER,  ///< ZOQAIN_WAVE_DRIVER: the sound driver by name
    ZOQ_SETTING_WAVE_RATES,  ///< ZOQAIN_WAVE_RATES: the rates the sound card takes
    ZOQ_SETTING_ALSA_DEVICE,  ///< ZOQAIN_ALSA_DEVICE: the ALSA PCM
    ZOQ_SETTING_VIRTUAL_INPUT,  ///< ZOQAIN_VIRTUAL_INPUT: what the virtual microphone plays
    ZOQ_SETTING_VIRTUAL_OUTPUT,  ///< ZOQAIN_VIRTUAL_OUTPUT: where the virtual speaker writes
    ZOQ_SETTING_VIRTUAL_PACE,  ///< ZOQAIN_VIRTUAL_PACE: how fast the virtual card runs
    ZOQ_SETTING_COUNT  ///< how many settings there are
};

/// One row of the table.
struct ZoqSetting {
    const char* pszName;  ///< the environment variable
    const char* pszDefault;  ///< the value while it is unset or empty; NULL for none
    const char* pszMeaning;  ///< what it sets, in a sentence or two of plain text
};

/// The row of a setting; NULL for an id outside the table.
ZOQ_API const ZoqSetting* ZoqSettingInfo(int nId);
/// The value the user set (the variable, when it is set and not empty), else
/// the default (NULL when the setting has none); NULL for an id outside the
/// table. Valid until the environment changes.
ZOQ_API const char* ZoqGetSetting(int nId);
/// TRUE when the user set the variable to something not empty.
ZOQ_API BOOL ZoqIsSettingSet(int nId);
