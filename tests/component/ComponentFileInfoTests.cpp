// The sound-file query: rate, data bytes and sample width of a WAVE or TIMIT
// file, asked of a component that is neither open nor running.
#include <gtest/gtest.h>

#include <memory>

#include "ComponentTestSupport.h"
#include "support/TestSupport.h"

using namespace comptest;

namespace {

// The directory belongs to the fixture object, so each test starts with an empty one and file
// names can be reused between tests.
class ComponentFileInfo : public ::testing::Test {
protected:
    std::string Fixture(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_dir.File(name);
        zoqtest::WriteBytes(path, bytes);
        return path;
    }
    zoqtest::TempDir m_dir;
};

// Differs from zero and from the values expected in these tests, so both a real answer and a
// cleared output would be noticed.
const DWORD kUntouched = 0xDEADBEEF;

}  // namespace

TEST_F(ComponentFileInfo, ReportsRateBytesAndWidthOfEachKindOfFile)
{
    struct Case {
        const char* pszName;
        std::vector<uint8_t> bytes;
        DWORD dwRate;
        DWORD dwBytes;
        DWORD dwWidth;
    };
    // The width is that of one sample, not of a frame: 2000 stereo values give 4000 bytes and a
    // width of 2. With an odd data size only whole samples count, so 1001 bytes are reported as
    // 1000.
    const Case cases[] = {
        {"16-bit 11025 Hz", zoqtest::MakeWave16(11025, std::vector<int16_t>(11025, 3)), 11025, 22050, 2},
        {"8-bit", zoqtest::MakeWave(8000, 1, 8, std::vector<uint8_t>(1234, 0x80)), 8000, 1234, 1},
        {"16-bit stereo", zoqtest::MakeWave16(22050, std::vector<int16_t>(2000, 1), 2), 22050, 4000, 2},
        {"odd data size", zoqtest::MakeWave(16000, 1, 16, std::vector<uint8_t>(1001, 1)), 16000, 1000, 2},
        {"TIMIT", MakeTimit(16000, std::vector<int16_t>(50000, 2)), 16000, 100000, 2},
        {"TIMIT 8-bit", MakeTimit(8000, std::vector<int16_t>(10, 2), 1), 8000, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = Fixture("info", c.bytes);
        Rig rig;
        // The text is cleared so that the check after the query shows that a successful answer
        // leaves no message behind.
        rig.input.ClearErrorString();
        DWORD dwRate = kUntouched, dwBytes = kUntouched, dwWidth = kUntouched;
        ASSERT_TRUE(rig.input.GetFileInfo(path.c_str(), &dwRate, &dwBytes, &dwWidth)) << rig.Error();
        EXPECT_EQ(dwRate, c.dwRate);
        EXPECT_EQ(dwBytes, c.dwBytes);
        EXPECT_EQ(dwWidth, c.dwWidth);
        EXPECT_EQ(rig.Error(), "No futher error info.");

        // The file is closed again: the readers take the next file at once.
        EXPECT_TRUE(ReaderTakes(Fixture("other.wav", zoqtest::MakeWave16(8000, {1, 2}))));
        // Both kinds of reader are tried after each case, since a query may have used either one.
        // A file left open would keep its reader occupied.
        EXPECT_TRUE(ReaderTakes(Fixture("other.sph", MakeTimit(8000, {1, 2}))));
    }
}

TEST_F(ComponentFileInfo, FailuresNameGetNumFileBytesAndWriteNothing)
{
    const std::string timit = Fixture("held.sph", MakeTimit(8000, {1, 2, 3}));
    const std::string wave = Fixture("held.wav", zoqtest::MakeWave16(8000, {1, 2, 3}));
    struct Case {
        const char* pszName;
        std::string path;
        std::function<void()> arrange;
        const char* pszError;
    };
    // A component reading a file holds the reader of its kind (it needs no
    // window for that; only one component at a time can have one).
    std::unique_ptr<CZOQAudioInput> holder;
    // Running in file input mode is what occupies the reader, so Open alone would not be enough.
    // An ASSERT that fails here leaves only the lambda, and the case then fails at its own checks.
    auto hold = [&](const std::string& path) {
        holder = std::make_unique<CZOQAudioInput>();
        ASSERT_TRUE(holder->Open(8000, 20, MODE_FILE_INPUT));
        ASSERT_TRUE(holder->Start(path.c_str()));
    };
    // The cases follow the order of the steps. Three files are refused when the type is detected,
    // and one starts with R but fails when it is opened as WAVE. The last two are good files whose
    // reader is in use.
    const Case cases[] = {
        {"missing", m_dir.File("missing"), {}, "CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."},
        {"two bytes", Fixture("tiny", {'R', 'I'}), {}, "CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."},
        {"first byte X",
         Fixture("x", {'X', 'I', 'F', 'F', 0}),
         {},
         "CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed."},
        {"R but no WAVE",
         Fixture("r", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}),
         {},
         "CZOQAudioInput::GetNumFileBytes(): m_WaveFile.OpenRead() failed."},
        {"WAVE reader busy", wave, [&] { hold(wave); },
         "CZOQAudioInput::GetNumFileBytes(): m_WaveFile.OpenRead() failed."},
        {"TIMIT reader busy", timit, [&] { hold(timit); },
         "CZOQAudioInput::GetNumFileBytes(): m_TimitFile.OpenRead() failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Rig rig;
        // The first four cases carry an empty function, and calling an empty std::function throws,
        // so it is tested first.
        if (c.arrange)
            c.arrange();
        DWORD dwRate = kUntouched, dwBytes = kUntouched, dwWidth = kUntouched;
        EXPECT_FALSE(rig.input.GetFileInfo(c.path.c_str(), &dwRate, &dwBytes, &dwWidth));
        EXPECT_EQ(rig.Error(), c.pszError);
        EXPECT_EQ(dwRate, kUntouched);
        EXPECT_EQ(dwBytes, kUntouched);
        EXPECT_EQ(dwWidth, kUntouched);
        // Releases the reader before the next case; a holder left over would make a later failure
        // come from the wrong cause.
        holder.reset();
    }
}

TEST_F(ComponentFileInfo, AnOpenOrRunningComponentIsRefusedUntouched)
{
    const std::string path = Fixture("a.wav", zoqtest::MakeWave16(8000, std::vector<int16_t>(800, 1)));
    // One pass has the component open but idle, the other running. File output is used so that no
    // sound card is involved.
    for (bool bRunning : {false, true}) {
        Rig rig;
        ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
        if (bRunning) {
            ASSERT_TRUE(rig.input.Start(m_dir.File("rec.wav").c_str()));
        }
        // This Open is refused, and its text is the marker: if the query wrote a message of its
        // own, the comparison below would fail. The refused query is therefore told by its return
        // value alone.
        rig.input.Open(8000, 20, MODE_FILE_OUTPUT);  // leaves a text of its own
        DWORD dwRate = kUntouched, dwBytes = kUntouched, dwWidth = kUntouched;
        EXPECT_FALSE(rig.input.GetFileInfo(path.c_str(), &dwRate, &dwBytes, &dwWidth));
        EXPECT_EQ(rig.Error(), "CZOQAudioInput::Open(): Already open.");
        EXPECT_EQ(dwRate, kUntouched);
        EXPECT_EQ(dwBytes, kUntouched);
        EXPECT_EQ(dwWidth, kUntouched);
    }
}
