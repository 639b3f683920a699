// Every ZOQAIN_ variable, its default and meaning; the one reader of the
// environment. zoqain --help prints this table, and the README and the man
// page are held to it.
#include "win/Settings.h"

#include <cstdlib>
#include <iterator>

namespace {

// The rows must stand in the order of ZoqSettingId, because ZoqSettingInfo uses the id as the
// index. The assertion below catches a missing row but not two that are swapped.
const ZoqSetting kSettings[] = {
    {"ZOQAIN_WAVE_DRIVER", "alsa",
     "the sound driver, alsa or virtual; another name fails every open, with the reason as the driver's "
     "error"},
    {"ZOQAIN_WAVE_RATES", "8000,11025,16000,22050,32000,44100,48000",
     "the rates the sound card takes, comma-separated, each from 1000 to 384000 Hz; a rate off the list is "
     "refused with the setting and its rates, and a value that is no such list refuses every rate and says "
     "so. The default is the set of the session, and so of zoqain and the Python package; a program that "
     "drives the component through its messages alone has 8000, 11025 and 22050 Hz"},
    {"ZOQAIN_ALSA_DEVICE", "default",
     "the ALSA PCM for both directions, opened through ALSA's plug, which converts the rate where the card "
     "cannot"},
    {"ZOQAIN_VIRTUAL_INPUT", nullptr,
     "the WAVE file the virtual microphone plays, looping at its end (silence while unset); one that cannot "
     "be read, or whose rate is not the card's, fails the input's open with the cause"},
    {"ZOQAIN_VIRTUAL_OUTPUT", nullptr,
     "the WAVE file the virtual speaker writes (while unset, what it plays is discarded)"},
    {"ZOQAIN_VIRTUAL_PACE", "realtime", "realtime or fast (tests may also step it); another value fails every open"},
};
static_assert(std::size(kSettings) == ZOQ_SETTING_COUNT, "a row for every setting");

// Looks the variable up anew at each call and keeps no copy. An empty value counts as unset, so
// that ZoqGetSetting and ZoqIsSettingSet agree on what the user set.
const char* UserValue(int nId)
{
    const ZoqSetting* pSetting = ZoqSettingInfo(nId);
    if (pSetting == nullptr)
        return nullptr;
    const char* psz = std::getenv(pSetting->pszName);
    return psz != nullptr && *psz != '\0' ? psz : nullptr;
}

}  // namespace

const ZoqSetting* ZoqSettingInfo(int nId)
{
    return nId >= 0 && nId < ZOQ_SETTING_COUNT ? &kSettings[nId] : nullptr;
}

// With ZOQAIN_WAVE_DRIVER empty this gives "alsa"; with ZOQAIN_VIRTUAL_INPUT unset it gives
// nullptr, so callers must be ready for a null result even for a valid id.
const char* ZoqGetSetting(int nId)
{
    if (const char* psz = UserValue(nId))
        return psz;
    const ZoqSetting* pSetting = ZoqSettingInfo(nId);
    return pSetting != nullptr ? pSetting->pszDefault : nullptr;
}

// A variable set to the very text of its default still counts as set, which comparing
// ZoqGetSetting with the default would not show.
BOOL ZoqIsSettingSet(int nId)
{
    return UserValue(nId) != nullptr ? TRUE : FALSE;
}
