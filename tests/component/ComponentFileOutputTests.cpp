// File output mode: the calling program's vectors clipped to 16 bits and
// written into a new WAVE file.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "ComponentTestSupport.h"
#include "afx/Exception.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"

using namespace comptest;

namespace {

// Records float vectors through a Rig's audio input and compares the resulting WAVE files with
// bytes or samples worked out in the tests. A recording is Open, Start, one WriteBuffer per block
// of exactly the opened size, then Stop, after which the file is complete and can be read back.
// The other tests break that path at one point, by a wrong mode or size, a missing file, a refused
// allocation or an injected failure, and check the error text and what is left on disk. Faults are
// cleared after each test so that none reaches the next.
class ComponentFileOutput : public ::testing::Test {
protected:
    void TearDown() override { zoq::fault::Reset(); }
    zoqtest::TempDir m_dir;
};

void Fill(CFloatVector& vector, const std::vector<float>& values)
{
    // The old storage is dropped and the vector sized again before the copy, because the copy
    // writes straight into its data. The length matters to the tests: WriteBuffer refuses a vector
    // that is not exactly one block.
    vector.Free();
    vector.SetSize(static_cast<int>(values.size()), 1);
    std::copy(values.begin(), values.end(), vector.GetData());
}

// The header that the component's recording of n sample bytes carries.
std::vector<uint8_t> RecordedHeader(uint32_t rate, uint32_t nDataBytes)
{
    std::vector<uint8_t> out;
    zoqtest::PutTag(out, "RIFF");
    // The header is 46 bytes and the RIFF size leaves out the first 8, hence 38. An odd data
    // length adds a pad byte. For 660 data bytes the field is 698.
    zoqtest::PutU32(out, 38 + nDataBytes + (nDataBytes & 1));
    zoqtest::PutTag(out, "WAVE");
    zoqtest::PutTag(out, "fmt ");
    zoqtest::PutU32(out, 18);
    // The 18 bytes of the format chunk: PCM, one channel, the rate, bytes per second, 2 bytes per
    // frame, 16 bits, and an extension length of 0. That last field is what makes this header 2
    // bytes longer than the common 44.
    zoqtest::PutU16(out, 1);
    zoqtest::PutU16(out, 1);
    zoqtest::PutU32(out, rate);
    zoqtest::PutU32(out, rate * 2);
    zoqtest::PutU16(out, 2);
    zoqtest::PutU16(out, 16);
    zoqtest::PutU16(out, 0);
    zoqtest::PutTag(out, "data");
    zoqtest::PutU32(out, nDataBytes);
    return out;
}

}  // namespace

TEST_F(ComponentFileOutput, WriteBufferTruncatesAndClipsEveryValue)
{
    const float kInf = std::numeric_limits<float>::infinity();
    // Fractions are cut toward zero, so 1.9 gives 1 and -1.9 gives -1. The limits are symmetric:
    // -32768 becomes -32767. Infinities go to the limits, and NaN of either sign becomes 0.
    const std::vector<std::pair<float, int16_t>> table = {
        {1.9f, 1},          {-1.9f, -1},         {40000.0f, 32767},   {-40000.0f, -32767}, {-32768.0f, -32767},
        {32767.9f, 32767},  {32767.0f, 32767},   {-32767.0f, -32767}, {32766.5f, 32766},   {-32766.5f, -32766},
        {0.99f, 0},         {-0.99f, 0},         {-0.0f, 0},          {kInf, 32767},       {-kInf, -32767},
        {std::nanf(""), 0}, {-std::nanf(""), 0}, {FLT_MAX, 32767},    {-FLT_MAX, -32767},  {1e-40f, 0},
    };
    std::vector<float> values;
    std::vector<int16_t> expected;
    for (auto [fValue, nSample] : table) {
        values.push_back(fValue);
        expected.push_back(nSample);
    }
    const std::string path = m_dir.File("clip.wav");
    Rig rig;
    // The table must keep exactly 20 entries, or WriteBuffer refuses the vector for its size.
    ASSERT_TRUE(rig.input.Open(20000, 1, MODE_FILE_OUTPUT));  // 20 samples a block
    ASSERT_EQ(rig.input.BufferBytes(), 40);
    ASSERT_TRUE(rig.input.Start(path.c_str()));
    CFloatVector vector;
    Fill(vector, values);
    EXPECT_TRUE(rig.input.WriteBuffer(&vector));
    EXPECT_TRUE(rig.input.Stop());
    EXPECT_EQ(WrittenSamples(path), expected);
}

TEST_F(ComponentFileOutput, ARecordingIsTheExactFileOfItsBlocks)
{
    const std::string path = m_dir.File("rec.wav");
    Rig rig;
    // 11025 * 10 / 1000 is 110.25, and the fraction is dropped: 110 samples or 220 bytes a block.
    ASSERT_TRUE(rig.input.Open(11025, 10, MODE_FILE_OUTPUT));  // 110 samples
    ASSERT_TRUE(rig.input.Start(path.c_str()));
    EXPECT_TRUE(rig.input.IsRunning()) << "running when Start returns";

    std::vector<uint8_t> expected = RecordedHeader(11025, 3 * 220);
    CFloatVector vector;
    // The added 0.75 tells truncation from rounding: the first value, 0.75, must be written as 0,
    // and the second, -36.25, as -36, where rounding down would give -37. No value comes near the
    // clipping limits.
    for (int nBlock = 0; nBlock < 3; ++nBlock) {
        std::vector<float> values;
        for (int i = 0; i < 110; ++i)
            values.push_back(static_cast<float>(nBlock * 1000 - i * 37) + 0.75f);
        Fill(vector, values);
        ASSERT_TRUE(rig.input.WriteBuffer(&vector));
        for (float f : values)
            zoqtest::PutU16(expected, static_cast<uint16_t>(zoqtest::ClippedSample(f)));
    }
    EXPECT_TRUE(rig.input.Stop());
    EXPECT_FALSE(rig.input.IsRunning()) << "stopped when Stop returns";
    // The file is read before any message is pumped, so its completion may not depend on the
    // window handling a notice.
    EXPECT_EQ(zoqtest::ReadBytes(path), expected) << "complete when Stop returns";

    zoqtest::PumpMessages();
    EXPECT_EQ(rig.wnd.Codes(), (std::vector<WPARAM>{NOTIFY_STARTED, NOTIFY_STOPPED}));
    EXPECT_EQ(rig.wnd.m_notices[1].lParam, STOP_REASON_CALLER);
}

// A recording without a sample replaces nothing and leaves nothing behind.
TEST_F(ComponentFileOutput, AnEmptyRecordingLeavesThePathAsItWas)
{
    const std::string existing = m_dir.File("existing.wav");
    zoqtest::WriteBytes(existing, {1, 2, 3});
    // The first path holds a file that must survive, the second does not exist yet and must not
    // appear.
    for (const std::string& path : {existing, m_dir.File("new.wav")}) {
        SCOPED_TRACE(path);
        Rig rig;
        ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
        ASSERT_TRUE(rig.input.Start(path.c_str()));
        EXPECT_TRUE(rig.input.Stop());
    }
    EXPECT_EQ(zoqtest::ReadBytes(existing), (std::vector<uint8_t>{1, 2, 3}));
    // Counting the entries of the folder also catches a temporary file left under another name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}), 1);
}

TEST_F(ComponentFileOutput, WriteBufferFailuresNameTheirCause)
{
    CFloatVector block;
    Fill(block, std::vector<float>(160, 5.0f));
    CFloatVector shortBlock;
    Fill(shortBlock, std::vector<float>(159, 5.0f));
    CFloatVector longBlock;
    Fill(longBlock, std::vector<float>(161, 5.0f));

    // Open accepts each of these, even 7, so it is WriteBuffer that has to check the mode.
    for (UINT nMode : std::initializer_list<UINT>{MODE_FILE_INPUT, MODE_WAVE_INPUT, MODE_FILE_PLAYBACK, 7}) {
        Rig rig;
        ASSERT_TRUE(rig.input.Open(8000, 20, nMode));
        EXPECT_FALSE(rig.input.WriteBuffer(&block));
        EXPECT_EQ(rig.Error(), "CZOQAudioInput::WriteBuffer(): Invalid mode.") << "mode " << nMode;
    }

    const std::string path = m_dir.File("sizes.wav");
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
    // The block has the right size, so the call gets past the size check and fails only because no
    // file is open.
    EXPECT_FALSE(rig.input.WriteBuffer(&block));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::WriteBuffer(): m_WaveFile.WriteDataBytes() failed.") << "before Start";

    ASSERT_TRUE(rig.input.Start(path.c_str()));
    for (CFloatVector* pWrong : {&shortBlock, &longBlock, static_cast<CFloatVector*>(NULL)}) {
        // All three refusals give the same text, so without clearing it an earlier one could pass
        // for the present one.
        rig.input.ClearErrorString();
        EXPECT_FALSE(rig.input.WriteBuffer(pWrong));
        EXPECT_EQ(rig.Error(), "CZOQAudioInput::WriteBuffer(): Buffer size mismatch.");
    }
    EXPECT_TRUE(rig.input.WriteBuffer(&block));
    EXPECT_TRUE(rig.input.Stop());
    // A 46-byte header and one block of 160 samples.
    EXPECT_EQ(zoqtest::ReadBytes(path).size(), 46u + 320u) << "nothing of the refused vectors was written";

    EXPECT_FALSE(rig.input.WriteBuffer(&block));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::WriteBuffer(): m_WaveFile.WriteDataBytes() failed.") << "after Stop";
}

TEST_F(ComponentFileOutput, AFailedDiskWriteIsReported)
{
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
    ASSERT_TRUE(rig.input.Start(m_dir.File("full.wav").c_str()));
    CFloatVector block;
    Fill(block, std::vector<float>(160, 1.0f));
    // Armed after Start, so the fault meets the block's write and not that of the header.
    zoq::fault::Arm("mmioWrite", 1, -1, true);
    EXPECT_FALSE(rig.input.WriteBuffer(&block));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::WriteBuffer(): m_WaveFile.WriteDataBytes() failed.");
}

TEST_F(ComponentFileOutput, AFileThatCannotBeCreatedFailsStart)
{
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
    EXPECT_FALSE(rig.input.Start(m_dir.File("no-such-folder/out.wav").c_str()));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.");
    EXPECT_FALSE(rig.input.IsRunning());
    zoqtest::PumpMessages();
    EXPECT_TRUE(rig.wnd.m_notices.empty());
}

TEST_F(ComponentFileOutput, FileInputBlocksWrittenBackGiveTheTruncatedMeanRemovedSamples)
{
    std::vector<int16_t> samples;
    // Spreads the samples between -10000 and 10010. With the mean removed they stay well inside 16
    // bits, so the fraction left by the mean is all that writing back can change.
    for (int i = 0; i < 480; ++i)
        samples.push_back(static_cast<int16_t>((i * 7919) % 20011 - 10000));
    const std::string in = m_dir.File("in.wav");
    const std::string out = m_dir.File("out.wav");
    zoqtest::WriteBytes(in, zoqtest::MakeWave16(8000, samples));

    // One component at a time: the file is read first, then written.
    std::vector<std::vector<float>> blocks;
    {
        // The inner scope destroys the reader before the writer is made; the blocks are copied out
        // first.
        Rig reader;
        ASSERT_TRUE(reader.input.Open(8000, 20, MODE_FILE_INPUT));
        ASSERT_TRUE(reader.input.Start(in.c_str()));
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return reader.wnd.m_nDataNotices == 1; }));
        while (reader.input.IsRunning()) {
            // The last request brings no block but ends the run, so the wait has to accept either
            // outcome.
            const size_t nBefore = reader.wnd.m_nDataNotices;
            reader.input.RequestBuffer();
            ASSERT_TRUE(
                zoqtest::PumpUntil([&] { return reader.wnd.m_nDataNotices > nBefore || !reader.input.IsRunning(); }));
        }
        blocks = reader.wnd.Blocks();
    }
    ASSERT_EQ(blocks.size(), 3u);

    Rig writer;
    ASSERT_TRUE(writer.input.Open(8000, 20, MODE_FILE_OUTPUT));
    ASSERT_TRUE(writer.input.Start(out.c_str()));
    CFloatVector vector;
    std::vector<int16_t> expected;
    for (const auto& block : blocks) {
        Fill(vector, block);
        ASSERT_TRUE(writer.input.WriteBuffer(&vector));
        for (float f : block)
            expected.push_back(zoqtest::ClippedSample(f));
    }
    EXPECT_TRUE(writer.input.Stop());
    EXPECT_EQ(WrittenSamples(out), expected);
}

TEST_F(ComponentFileOutput, AFailedOpenLeavesItsSizesAndWriteBufferFailsWithoutABuffer)
{
    CFloatVector block;
    Fill(block, std::vector<float>(320, 5.0f));  // 16000 Hz, 20 ms
    // The card refuses the rate: the block size and the vector stay as Open set
    // them, but the write buffer was never allocated.
    Rig rig;
    // 16000 Hz for 20 ms is 320 samples or 640 bytes. These sizes remain after the failure, so the
    // vector passes the size check and WriteBuffer must cope further on with the buffer it lacks.
    EXPECT_FALSE(rig.input.Open(16000, 20, MODE_WAVE_INPUT_RECORD));
    EXPECT_EQ(rig.input.BufferBytes(), 640);
    EXPECT_EQ(rig.input.VectorSize(), 320);
    EXPECT_FALSE(rig.input.WriteBuffer(&block));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::WriteBuffer(): m_WaveFile.WriteDataBytes() failed.");

    // The same after the write buffer itself could not be had.
    Rig other;
    zoq::fault::Arm("Allocate", 3);  // data buffer, vector, write buffer
    bool bThrown = false;
    // The failed allocation leaves Open as an exception passed by pointer, which the catcher has
    // to release with Delete.
    try {
        other.input.Open(16000, 20, MODE_FILE_OUTPUT);
    } catch (CException* e) {
        bThrown = true;
        e->Delete();
    }
    // Cleared before the checks, so that what follows fails because of the state Open left behind
    // and not because of the fault.
    zoq::fault::Reset();
    ASSERT_TRUE(bThrown);
    EXPECT_EQ(other.input.BufferBytes(), 640);
    EXPECT_FALSE(other.input.WriteBuffer(&block));
    EXPECT_EQ(other.Error(), "CZOQAudioInput::WriteBuffer(): m_WaveFile.WriteDataBytes() failed.");
}

// A recording that cannot be completed is reported by Stop and again by
// Close; the file keeps the samples that reached it, with sizes to match. A
// device with no room refuses the header already.
TEST_F(ComponentFileOutput, AnIncompleteRecordingIsReportedAndKeepsWhatReachedTheFile)
{
    struct Case {
        const char* name;
        const char* pszCall;  // armed for the first call after the blocks
        std::string path;
    };
    const std::string path = m_dir.File("kept.wav");
    // Both rows record to the same path, so the second also replaces the file that the first left.
    const Case cases[] = {
        {"the size patch fails", "mmioAscend", path},
        {"the close fails", "mmioClose", path},
    };
    CFloatVector block;
    Fill(block, std::vector<float>(160, 7.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
        ASSERT_TRUE(rig.input.Start(c.path.c_str()));
        for (int i = 0; i < 25; ++i)  // half a second: still in the write buffer
            ASSERT_TRUE(rig.input.WriteBuffer(&block));
        // Armed only once the 25 blocks have been accepted, so the failure falls within Stop.
        zoq::fault::Arm(c.pszCall, 1);
        EXPECT_FALSE(rig.input.Stop());
        EXPECT_EQ(rig.Error(), "CZOQAudioInput::Stop(): m_WaveFile.Close() failed.");
        zoq::fault::Reset();
        // The fault is gone by now, so Close can only be passing on the failure kept from Stop.
        // The next Close succeeds, as the report has then been used up.
        EXPECT_FALSE(rig.input.Close());
        EXPECT_EQ(rig.Error(), "CZOQAudioInput::Close(): m_WaveFile.Close() failed.");
        // 25 blocks of 320 bytes make 8000 data bytes. The header must state that size even in the
        // row where patching the sizes failed.
        std::vector<uint8_t> expected = RecordedHeader(8000, 25 * 320);
        for (int i = 0; i < 25 * 160; ++i)
            zoqtest::PutU16(expected, 7);
        EXPECT_EQ(zoqtest::ReadBytes(c.path), expected);
        EXPECT_TRUE(rig.input.Close()) << "reported once";
    }
    Rig rig;
    ASSERT_TRUE(rig.input.Open(8000, 20, MODE_FILE_OUTPUT));
    // This Linux device can be opened, but every write to it fails for lack of space, so Start
    // already fails on the header.
    EXPECT_FALSE(rig.input.Start("/dev/full"));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.");
    // Cleaning up after the failed Start must not delete a path that the component did not create.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}
