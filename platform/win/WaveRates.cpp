// The card's rates: ZOQAIN_WAVE_RATES, else the program's default, else the
// session's wide set on a thread where a session opens the card, else the
// three rates the component was written for.
#include "win/WaveRates.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "win/Settings.h"
#include "win/drivers/WaveDriver.h"

namespace {

// Each query takes a fresh snapshot through CurrentSet, which picks one source and gives its rates
// ascending and without duplicates; the lookups and the refusal text rely on that order. The
// setting's text goes through ParseRates on each call, while the program's default is kept
// process-wide under a lock and the session flag per thread. An empty set stands for a setting
// that does not parse, so no rate is then found in it.
std::string SettingName()
{
    return ZoqSettingInfo(ZOQ_SETTING_WAVE_RATES)->pszName;
}
// Must stay ascending and without duplicates: these rates never pass through Normalise, yet they
// are searched with binary_search and compared whole with the program's default.
const DWORD kLibraryRates[] = {8000, 11025, 22050};

std::vector<DWORD> LibraryRates()
{
    return std::vector<DWORD>(std::begin(kLibraryRates), std::end(kLibraryRates));
}

// The setting's default in the table: the set of the session, zoqain and Python.
std::vector<DWORD> WideRates();

thread_local bool t_bSessionRates = false;

// Guards ProgramDefault. The mutex is not recursive, so nothing called while it is held may take
// it again.
std::mutex& DefaultLock()
{
    static auto* pLock = new std::mutex;
    return *pLock;
}

// Never destroyed: a device may open while the process ends.
std::vector<DWORD>& ProgramDefault()
{
    static auto* pRates = new std::vector<DWORD>(LibraryRates());
    return *pRates;
}

// unique drops only neighbouring duplicates, so the sort has to come first.
void Normalise(std::vector<DWORD>& rates)
{
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
}

// The rates the setting lists; false for anything but decimal rates in range
// between commas (spaces around them allowed).
bool ParseRates(const std::string& strList, std::vector<DWORD>& rates)
{
    // "44100, 8000" gives the items "44100" and " 8000", trimmed to 44100 and 8000 and then sorted
    // to 8000, 44100. On failure the rates read so far stay in the vector, and the caller has to
    // drop them.
    size_t nAt = 0;
    for (;;) {
        const size_t nComma = std::min(strList.find(',', nAt), strList.size());
        const std::string strItem = strList.substr(nAt, nComma - nAt);
        const size_t nFirst = strItem.find_first_not_of(' ');
        const size_t nLast = strItem.find_last_not_of(' ');
        // Refuses an empty text, a doubled comma and a trailing comma alike.
        if (nFirst == std::string::npos)
            return false;
        const std::string strDigits = strItem.substr(nFirst, nLast - nFirst + 1);
        // Six digits are enough for the highest rate, 384000, and keep stoul from overflowing or
        // throwing.
        if (strDigits.size() > 6 || strDigits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const auto dwRate = static_cast<DWORD>(std::stoul(strDigits));
        if (dwRate < ZOQ_WAVE_RATE_MIN || dwRate > ZOQ_WAVE_RATE_MAX)
            return false;
        rates.push_back(dwRate);
        if (nComma == strList.size())
            break;
        nAt = nComma + 1;
    }
    Normalise(rates);
    return true;
}

const char* SettingText()
{
    return ZoqIsSettingSet(ZOQ_SETTING_WAVE_RATES) ? ZoqGetSetting(ZOQ_SETTING_WAVE_RATES) : nullptr;
}

struct RateSet {
    std::vector<DWORD> rates;  // empty for a setting that is not a list
    bool bLibraryDefault = false;
};

RateSet CurrentSet()
{
    RateSet set;
    if (const char* pszSetting = SettingText()) {
        if (!ParseRates(pszSetting, set.rates))
            set.rates.clear();
        return set;
    }
    std::lock_guard<std::mutex> guard(DefaultLock());
    set.rates = ProgramDefault();
    // Compared by value: a program default of exactly these three rates also counts as the
    // library's, and so gives way to the wide set on a session thread.
    set.bLibraryDefault = set.rates == LibraryRates();
    if (set.bLibraryDefault && t_bSessionRates) {
        // Runs with DefaultLock held, which works because WideRates reads only the settings table.
        set.rates = WideRates();
        set.bLibraryDefault = false;
    }
    return set;
}

std::vector<DWORD> WideRates()
{
    std::vector<DWORD> rates;
    ParseRates(ZoqSettingInfo(ZOQ_SETTING_WAVE_RATES)->pszDefault, rates);
    return rates;
}

std::string Joined(const std::vector<DWORD>& rates)
{
    std::string str;
    for (DWORD dwRate : rates)
        str += (str.empty() ? "" : ", ") + std::to_string(dwRate);
    return str;
}

std::string Refusal(DWORD dwRate)
{
    const RateSet set = CurrentSet();
    if (set.rates.empty())
        return SettingName() + " '" + SettingText() + "' is not a comma-separated list of rates from " +
               std::to_string(ZOQ_WAVE_RATE_MIN) + " to " + std::to_string(ZOQ_WAVE_RATE_MAX) + " Hz";
    // The library's own set gives no text even for a rate outside it.
    if (set.bLibraryDefault || std::binary_search(set.rates.begin(), set.rates.end(), dwRate))
        return std::string();
    return std::to_string(dwRate) + " Hz is not in " + SettingName() + " (" + Joined(set.rates) + " Hz)";
}

}  // namespace

size_t ZoqGetWaveRates(DWORD* pRates, size_t nMax)
{
    const std::vector<DWORD> rates = CurrentSet().rates;
    // The count returned is the full one even when nMax cuts the copy short, so a caller can tell
    // that its buffer was too small.
    if (pRates != nullptr)
        std::copy_n(rates.begin(), std::min(nMax, rates.size()), pRates);
    return rates.size();
}

BOOL ZoqIsWaveRate(DWORD dwRate)
{
    const std::vector<DWORD> rates = CurrentSet().rates;
    return std::binary_search(rates.begin(), rates.end(), dwRate) ? TRUE : FALSE;
}

void ZoqSetDefaultWaveRates(const DWORD* pRates, size_t nRates)
{
    std::vector<DWORD> rates;
    for (size_t i = 0; pRates != nullptr && i < nRates; ++i)
        if (pRates[i] >= ZOQ_WAVE_RATE_MIN && pRates[i] <= ZOQ_WAVE_RATE_MAX)
            rates.push_back(pRates[i]);
    Normalise(rates);
    std::lock_guard<std::mutex> guard(DefaultLock());
    // A null array, a zero count or a list with no rate in range all restore the library's rates,
    // so the stored default is never empty.
    ProgramDefault() = rates.empty() ? LibraryRates() : rates;
}

void ZoqSetWideWaveRates()
{
    const std::vector<DWORD> wide = WideRates();
    ZoqSetDefaultWaveRates(wide.data(), wide.size());
}

BOOL ZoqUseSessionWaveRates(BOOL bSession)
{
    // The flag belongs to the calling thread and needs no lock; putting the returned value back
    // lets such calls nest.
    const bool bBefore = t_bSessionRates;
    t_bSessionRates = bSession != FALSE;
    return bBefore ? TRUE : FALSE;
}

size_t ZoqWaveRateRefusal(DWORD dwRate, char* pszBuffer, size_t cchBuffer)
{
    return zoq::wave::CopyText(Refusal(dwRate), pszBuffer, cchBuffer);
}
