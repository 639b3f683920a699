// The card's rates: ZOQAIN_WAVE_RATES, a program's own default, and the
// library's three rates with the device layer's text of old.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DeviceTestSupport.h"
#include "support/TestSupport.h"
#include "win/WaveApi.h"
#include "win/WaveRates.h"
#include "win/WaveStats.h"

namespace {

using devtest::DeviceTest;
using devtest::Notice;

// Checks which sample rates the card takes, from the rate calls up to a recording through the
// device layer. The set comes from ZOQAIN_WAVE_RATES when that holds a list, and otherwise from
// the program's default or the library's three rates. Both outlive a test, so TearDown clears them
// once the device is gone. Rates asks for the count with a null buffer, then fills a vector of
// that size.
std::vector<DWORD> Rates()
{
    std::vector<DWORD> rates(ZoqGetWaveRates(nullptr, 0));
    rates.resize(ZoqGetWaveRates(rates.data(), rates.size()));
    return rates;
}

std::string Refusal(DWORD dwRate)
{
    char szWhy[256];
    ZoqWaveRateRefusal(dwRate, szWhy, sizeof szWhy);
    return szWhy;
}

class WaveRatesTest : public DeviceTest, protected devtest::OwnedDevice {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CreateDevice();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the device goes while the card is still there, and the base comes
        // last.
        DestroyDevice();
        unsetenv("ZOQAIN_WAVE_RATES");
        // No rates at all means back to the library's three, not an empty set.
        ZoqSetDefaultWaveRates(nullptr, 0);
        DeviceTest::TearDown();
    }

    zoqtest::TempDir dir;
};

TEST_F(WaveRatesTest, TheSettingTheProgramsDefaultAndTheLibrarysThreeRates)
{
    struct Case {
        const char* pszSetting;  // NULL: unset
        bool bWide;  // the program took the wider default
        std::vector<DWORD> rates;
    };
    const std::vector<DWORD> wide = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    // A good list replaces even the wide default, and comes out sorted and without duplicates:
    // 48000, 8000, 16000, 8000 gives 8000, 16000, 48000. The limits 1000 and 384000 belong to the
    // range. One bad item or a trailing comma empties the whole set instead of falling back to a
    // default.
    const Case cases[] = {
        {nullptr, false, {8000, 11025, 22050}},
        {"", false, {8000, 11025, 22050}},
        {nullptr, true, wide},
        {"16000", true, {16000}},
        {" 48000, 8000 ,16000,8000", false, {8000, 16000, 48000}},
        {"1000,384000", false, {1000, 384000}},
        {"8000,", false, {}},
        {"8000;16000", false, {}},
        {"999", false, {}},
        {"384001", false, {}},
        {"-8000", false, {}},
        {"16k", false, {}},
        {"99999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        if (c.pszSetting != nullptr)
            setenv("ZOQAIN_WAVE_RATES", c.pszSetting, 1);
        else
            unsetenv("ZOQAIN_WAVE_RATES");
        // Set in each pass, because the default of the case before is still in force.
        if (c.bWide)
            ZoqSetWideWaveRates();
        else
            ZoqSetDefaultWaveRates(nullptr, 0);
        const std::string strCase = c.pszSetting != nullptr ? c.pszSetting : "unset";
        EXPECT_EQ(c.rates, Rates()) << strCase;
        // ZoqIsWaveRate must agree with the list. For the setting 16000 it says yes to 16000 and
        // no to 8000 and 48000.
        for (DWORD dwRate : {8000u, 16000u, 48000u})
            EXPECT_EQ(std::find(c.rates.begin(), c.rates.end(), dwRate) != c.rates.end(), ZoqIsWaveRate(dwRate) == TRUE)
                << strCase << " " << dwRate;
    }
}

TEST_F(WaveRatesTest, ARefusedRateNamesTheSettingUnlessTheSetIsTheLibrarysOwn)
{
    EXPECT_FALSE(io.Open(16000, 320, WAVE_DIR_IN));
    EXPECT_EQ("CWaveAudioIO::Open(): Invalid sample rate.", Error());
    EXPECT_EQ("", Refusal(16000));

    ZoqSetWideWaveRates();
    // No variable is set here, yet the text names it and lists the set, because the set is no
    // longer the library's own.
    EXPECT_FALSE(io.Open(96000, 320, WAVE_DIR_IN));
    EXPECT_EQ("CWaveAudioIO::Open(): Invalid sample rate. 96000 Hz is not in ZOQAIN_WAVE_RATES "
              "(8000, 11025, 16000, 22050, 32000, 44100, 48000 Hz).",
              Error());
    EXPECT_EQ("", Refusal(16000));

    // These are the library's three rates again, but given by the setting, and the long text
    // appears. Where the set came from decides the wording, not what it holds.
    setenv("ZOQAIN_WAVE_RATES", "8000,11025,22050", 1);
    EXPECT_FALSE(io.Open(16000, 320, WAVE_DIR_OUT));
    EXPECT_EQ("CWaveAudioIO::Open(): Invalid sample rate. 16000 Hz is not in ZOQAIN_WAVE_RATES (8000, 11025, 22050 Hz).",
              Error());

    setenv("ZOQAIN_WAVE_RATES", "16 kHz", 1);
    // 8000 is in both defaults, but a setting that cannot be read refuses it too, and the text
    // quotes the setting in place of a list.
    EXPECT_FALSE(io.Open(8000, 320, WAVE_DIR_OUT));
    EXPECT_EQ("CWaveAudioIO::Open(): Invalid sample rate. ZOQAIN_WAVE_RATES '16 kHz' is not a comma-separated list "
              "of rates from 1000 to 384000 Hz.",
              Error());
}

TEST_F(WaveRatesTest, TheVirtualCardRecordsAndPlaysAtAnyRateOfTheSet)
{
    setenv("ZOQAIN_WAVE_RATES", "16000,44100", 1);
    setenv("ZOQAIN_VIRTUAL_PACE", "fast", 1);
    for (DWORD dwRate : {16000u, 44100u}) {
        // 480 samples from -200 up make exactly three blocks of 320 bytes, with values on both
        // sides of zero.
        const std::vector<int16_t> samples = devtest::Ramp(480, -200);
        zoqtest::WriteBytes(dir.File("in.wav"), zoqtest::MakeWave16(dwRate, samples));
        setenv("ZOQAIN_VIRTUAL_INPUT", dir.File("in.wav").c_str(), 1);
        std::vector<int16_t> got;
        // The samples are copied here because the owner gives the block back right after this
        // call, and the device may then fill it again.
        pOwner->onBuffer = [&](const Notice& notice) {
            auto* p = reinterpret_cast<const int16_t*>(notice.lParam);
            got.insert(got.end(), p, p + 160);
            // Stops with the third block, so that got ends up with the file's 480 samples and no
            // more.
            if (got.size() == samples.size())
                io.Stop();
        };
        ASSERT_TRUE(io.Open(dwRate, 320, WAVE_DIR_IN)) << Error();
        ASSERT_TRUE(io.Start()) << Error();
        ASSERT_TRUE(pOwner->WaitFor(WAVE_NOTIFY_CLOSED));
        io.Close();
        EXPECT_EQ(samples, got) << dwRate;
        // The CLOSED notice of this rate must not satisfy the wait of the next one.
        pOwner->notices.clear();

        // The front takes the rate for output too, and refuses one off the set.
        WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, dwRate, 2 * dwRate, 2, 16, 0};
        EXPECT_EQ(MMSYSERR_NOERROR, waveOutOpen(NULL, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY)) << dwRate;
        format.nSamplesPerSec = dwRate + 1;
        // The average follows the changed rate, 32002 for 16001 Hz, so the rate alone is what is
        // refused.
        format.nAvgBytesPerSec = 2 * format.nSamplesPerSec;
        EXPECT_EQ(WAVERR_BADFORMAT, waveOutOpen(NULL, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY)) << dwRate;
    }
}

}  // namespace
