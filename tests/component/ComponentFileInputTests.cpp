// File input mode: the blocks of a WAVE or TIMIT file, one per request, with
// their mean removed, until the file runs out.
#include <gtest/gtest.h>

#include <cmath>

#include "ComponentTestSupport.h"
#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"

using namespace comptest;

namespace {

// Runs a Rig's audio input over small files written for each test and compares what its window
// received with blocks computed apart from it by ReferenceBlocks. A run is Open, Start, then one
// RequestBuffer per NOTIFY_DATA until NOTIFY_STOPPED; the helpers of the fixture class carry that
// loop. Notices and requests travel through the message queue, so nothing is seen until a test
// pumps, and several tests depend on what is still queued at a given moment. The failure tests
// cover Start instead: they check the error text, and that the file reader can be taken again
// afterwards.
const DWORD kRate = 8000;
const DWORD kMs = 20;  // 160 samples
// 160 samples of 2 bytes. It has to follow kRate and kMs, since the reference blocks are cut by
// this size.
const size_t kBlockBytes = 320;

// Speech-like samples: a few tones and an offset, so every block has a mean.
std::vector<int16_t> Voice(size_t n, double dOffset = 300.0)
{
    // The sum stays within 11500 of the offset, so the largest value is 11800 for an offset of 300
    // and the lowest is -12700 for -1200. An offset beyond about 21000 either way could overflow
    // the cast to 16 bits.
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(dOffset + 9000.0 * std::sin(0.05 * i) + 2500.0 * std::sin(0.31 * i));
    return samples;
}

class ComponentFileInput : public ::testing::Test {
protected:
    // A failed ASSERT leaves a test early, perhaps with a fault still armed; resetting here keeps
    // it out of the next test.
    void TearDown() override { zoq::fault::Reset(); }

    std::string Fixture(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_dir.File(name);
        zoqtest::WriteBytes(path, bytes);
        return path;
    }

    // Waits for the next notice; asks for the next block after each one.
    bool NextNotice(Rig& rig, size_t& nHandled)
    {
        // nHandled is the caller's index of the first notice not yet looked at. A notice that has
        // already arrived is taken in its turn, so none is skipped when several come in one pump.
        if (!zoqtest::PumpUntil([&] { return rig.wnd.m_notices.size() > nHandled; }))
            return false;
        // Every kind of notice moves the index, but only a data notice earns a request.
        // NOTIFY_STARTED must not, because the first block comes without being asked for, and a
        // request for it would put two in flight.
        if (rig.wnd.m_notices[nHandled++].nCode == NOTIFY_DATA)
            rig.input.RequestBuffer();
        return true;
    }

    // Every notice of a run up to NOTIFY_STOPPED.
    void ReadToEnd(Rig& rig)
    {
        // Each data notice leads to one request, the last of which finds no data and brings
        // NOTIFY_STOPPED. The ASSERT leaves only this helper, so the calling test goes on after a
        // failure here.
        size_t nHandled = 0;
        while (rig.wnd.Count(NOTIFY_STOPPED) == 0)
            ASSERT_TRUE(NextNotice(rig, nHandled)) << "no NOTIFY_STOPPED";
        // One more pump lets a stray notice after the stop arrive, where the comparison of codes
        // will catch it.
        zoqtest::PumpMessages();
    }

    // Opens and starts in file input mode and takes every block.
    void ReadFile(Rig& rig, const std::string& path, DWORD dwOffset = 0, DWORD dwCount = 0)
    {
        // The block size is set by Open, so the rate and duration here must be those behind
        // kBlockBytes. A count of 0 means up to the end of the data.
        ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
        ASSERT_TRUE(rig.input.Start(path.c_str(), dwOffset, dwCount));
        ReadToEnd(rig);
    }

    // The run delivered exactly the blocks of these bytes, then ran out.
    void ExpectDelivered(const Rig& rig, const std::vector<uint8_t>& bytes)
    {
        // An empty byte range expects just the started and stopped notices, with no block between
        // them.
        const auto reference = ReferenceBlocks(bytes, kBlockBytes);
        EXPECT_EQ(rig.wnd.Codes(), Expected(reference.size()));
        EXPECT_EQ(rig.wnd.m_notices.back().lParam, STOP_REASON_END_OF_DATA);
        const auto blocks = rig.wnd.Blocks();
        // The shorter length bounds the loop, so a missing or surplus block is reported by the
        // codes above and not by an index out of range.
        for (size_t i = 0; i < std::min(blocks.size(), reference.size()); ++i)
            EXPECT_EQ(Bits(blocks[i]), Bits(reference[i])) << "block " << i;
    }

    std::vector<WPARAM> Expected(size_t nBlocks)
    {
        // For example, 2 blocks give STARTED, DATA, DATA, STOPPED.
        std::vector<WPARAM> codes{NOTIFY_STARTED};
        codes.insert(codes.end(), nBlocks, NOTIFY_DATA);
        codes.push_back(NOTIFY_STOPPED);
        return codes;
    }

    // The test framework builds a new fixture object for every test, so the same file name in two
    // tests does not clash.
    zoqtest::TempDir m_dir;
};

}  // namespace

TEST_F(ComponentFileInput, ThreeAndAHalfBlocksComeOnePerRequestThenTheInputStops)
{
    // 1120 bytes are three blocks of 320 and 160 bytes over, so the fourth block is only half
    // filled from the file.
    const std::vector<int16_t> samples = Voice(560);
    const std::string path = Fixture("three-half.wav", zoqtest::MakeWave16(kRate, samples));
    const auto reference = ReferenceBlocks(Bytes(samples), kBlockBytes);
    ASSERT_EQ(reference.size(), 4u);

    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
    ASSERT_TRUE(rig.input.Start(path.c_str()));
    EXPECT_TRUE(rig.input.IsRunning());
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices == 1; }));
    // Pumping on after the first notice gives a second, unasked block the chance to show itself.
    zoqtest::PumpMessages();
    EXPECT_EQ(rig.wnd.Codes(), (std::vector<WPARAM>{NOTIFY_STARTED, NOTIFY_DATA})) << "the first block comes unasked";
    // The notice carries the address of the component's own vector and not a copy, so its content
    // lasts only until the next block is read.
    EXPECT_EQ(rig.wnd.m_notices[1].lParam, reinterpret_cast<LPARAM>(&rig.input.DataVector()));

    for (size_t nBlocks = 2; nBlocks <= 4; ++nBlocks) {
        rig.input.RequestBuffer();
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices == nBlocks; }));
        zoqtest::PumpMessages();
        EXPECT_EQ(rig.wnd.m_nDataNotices, nBlocks) << "one block per request";
    }
    // The padded fourth block does not end the run. The component learns that the data is used up
    // only when it is asked for a fifth.
    EXPECT_TRUE(rig.input.IsRunning());
    rig.input.RequestBuffer();
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.Count(NOTIFY_STOPPED) == 1; }));
    EXPECT_FALSE(rig.input.IsRunning());
    EXPECT_EQ(rig.wnd.m_notices.back().lParam, STOP_REASON_END_OF_DATA);
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::ContFileInput(): End of file reached.");

    const auto blocks = rig.wnd.Blocks();
    ASSERT_EQ(blocks.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Bits(blocks[i]), Bits(reference[i])) << "block " << i;

    rig.input.RequestBuffer();
    zoqtest::PumpMessages();
    EXPECT_EQ(rig.wnd.Codes(), Expected(4)) << "a request after the stop does nothing";
}

TEST_F(ComponentFileInput, ExactlyTwoBlocksStopAtTheSecondRequest)
{
    // 640 bytes fill two blocks with nothing over. The first comes unasked, the first request
    // brings the second, and the second request must stop the run and not deliver a block of
    // padding.
    const std::vector<int16_t> samples = Voice(320);
    Rig rig;
    ReadFile(rig, Fixture("two.wav", zoqtest::MakeWave16(kRate, samples)));
    EXPECT_EQ(rig.wnd.m_nDataNotices, 2u);
    ExpectDelivered(rig, Bytes(samples));
}

TEST_F(ComponentFileInput, OffsetAndCountChooseTheBytesDelivered)
{
    // 5000 sample bytes.
    const std::vector<int16_t> samples = Voice(2500);
    const std::vector<uint8_t> bytes = Bytes(samples);
    const std::string path = Fixture("five-thousand.wav", zoqtest::MakeWave16(kRate, samples));
    // nFirst and nBytes name the slice of the sample bytes that the run should deliver. Both count
    // from the first sample byte, not from the start of the file.
    struct Case {
        DWORD dwOffset;
        DWORD dwCount;
        size_t nFirst;
        size_t nBytes;
    };
    // A count beyond the data is cut to what is left: 5000 - 1000 = 4000. Offset 4999 leaves one
    // byte, half a sample, so nothing comes; offset 1001 leaves 3999 bytes, of which 3998 make
    // whole samples. Offsets at or past the end still start, and then stop without a block.
    const Case cases[] = {
        {0, 0, 0, 5000},
        {1000, 0, 1000, 4000},
        {1000, 10000, 1000, 4000},
        {1000, 2000, 1000, 2000},
        {0, 320, 0, 320},
        {4999, 0, 4999, 0},
        {1001, 0, 1001, 3998},
        {5000, 0, 0, 0},
        {6000, 0, 0, 0},
        {6000, 100, 0, 0},
        // From an odd offset the last byte is half a sample, and is dropped.
        // A count of 2^31 or more is negative as a signed count: nothing is read.
        {0, 0x80000000u, 0, 0},
        {1000, 0xFFFFFFFFu, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.dwOffset << " count " << c.dwCount);
        Rig rig;
        // The row of zeros goes through the call with one argument, so the default offset and
        // count of Start are tested as well.
        if (c.dwOffset == 0 && c.dwCount == 0) {
            ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
            ASSERT_TRUE(rig.input.Start(path.c_str()));
            ReadToEnd(rig);
        } else {
            ReadFile(rig, path, c.dwOffset, c.dwCount);
        }
        // Each row must keep nFirst + nBytes within 5000, or the iterators would run past the
        // vector.
        ExpectDelivered(rig, std::vector<uint8_t>(bytes.begin() + c.nFirst, bytes.begin() + c.nFirst + c.nBytes));
    }
}

TEST_F(ComponentFileInput, AHeaderThatPromisesMoreThanTheFileHoldsEndsWithAPaddedBlock)
{
    const std::vector<int16_t> samples = Voice(500);  // 1000 bytes: three blocks and 40 bytes
    std::vector<uint8_t> file = zoqtest::MakeWave16(kRate, samples);
    // Bytes 40 to 43 of this header hold the data size, low byte first: 0x88, 0x13 is 0x1388, or
    // 5000.
    file[40] = 0x88;  // the data size now says 5000 bytes
    file[41] = 0x13;
    Rig rig;
    ReadFile(rig, Fixture("short.wav", file));
    // 1000 = 3 * 320 + 40, so the fourth block has 20 real samples, and the 4000 promised bytes
    // that do not exist add no further blocks.
    EXPECT_EQ(rig.wnd.m_nDataNotices, 4u);
    ExpectDelivered(rig, Bytes(samples));
}

TEST_F(ComponentFileInput, AStreamedWaveWithAnAllOnesDataSizeIsReadToItsEnd)
{
    const std::vector<int16_t> samples = Voice(1000);
    std::vector<uint8_t> file = zoqtest::MakeWave16(kRate, samples);
    // Bytes 4 to 7 are the RIFF size and 40 to 43 the data size. A program that writes to a pipe
    // cannot go back to fill them in, so neither may be taken as a real length.
    for (size_t i : {4, 5, 6, 7, 40, 41, 42, 43})
        file[i] = 0xFF;
    Rig rig;
    ReadFile(rig, Fixture("streamed.wav", file));
    // 2000 bytes are six blocks and 80 bytes.
    EXPECT_EQ(rig.wnd.m_nDataNotices, 7u);
    ExpectDelivered(rig, Bytes(samples));
}

TEST_F(ComponentFileInput, TwoRequestsBeforeTheFirstNoticeIsHandledBothFindTheLaterBlock)
{
    const std::vector<int16_t> samples = Voice(800);
    const std::string path = Fixture("five.wav", zoqtest::MakeWave16(kRate, samples));
    const auto reference = ReferenceBlocks(Bytes(samples), kBlockBytes);

    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
    ASSERT_TRUE(rig.input.Start(path.c_str()));
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices == 1; }));
    // Nothing is pumped between the two calls, so both requests are queued before either is
    // served.
    rig.input.RequestBuffer();
    rig.input.RequestBuffer();
    // Block 2 is read and its notice posted, then the second request reads block 3 into the same
    // vector before the window sees that notice. Block 2 is lost to the caller, which is why a
    // program should ask for the next block only after it has used the current one.
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices == 3; }));
    const auto blocks = rig.wnd.Blocks();
    EXPECT_EQ(Bits(blocks[0]), Bits(reference[0]));
    EXPECT_EQ(Bits(blocks[1]), Bits(reference[2])) << "the notice is posted: the vector already holds block 3";
    EXPECT_EQ(Bits(blocks[2]), Bits(reference[2]));
}

TEST_F(ComponentFileInput, EachBlockHasItsMeanRemovedExactly)
{
    struct Case {
        // At 1 ms a rate of 4000 gives 4 samples and 3000 gives 3, so each row's samples must
        // number its rate divided by 1000.
        DWORD dwRate;  // with 1 ms, the block's length
        std::vector<int16_t> samples;
        std::vector<float> expected;
    };
    // For 1, 2, 3, 4 the mean is 2.5. For 32767, 32767, -32768 the sum is 32766 and the mean
    // 10922, which leaves 21845 and -43690; the latter lies outside 16 bits, so the result must
    // stay in float and unclipped. Three times -32768 sums to -98304, so the sum needs more than
    // 16 bits too.
    const Case cases[] = {
        {4000, {1, 2, 3, 4}, {-1.5f, -0.5f, 0.5f, 1.5f}},
        {3000, {100, 0, 0}, {66.66667f, -33.333332f, -33.333332f}},
        {4000, {-7, -7, -7, -7}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {3000, {1, 0, 0}, {0.66666663f, -0.33333334f, -0.33333334f}},
        {3000, {32767, 32767, -32768}, {21845.0f, 21845.0f, -43690.0f}},
        {3000, {-32768, -32768, -32768}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const std::string path = Fixture("mean.wav", zoqtest::MakeWave16(c.dwRate, c.samples));
        Rig rig;
        ASSERT_TRUE(rig.input.Open(c.dwRate, 1, MODE_FILE_INPUT));
        ASSERT_TRUE(rig.input.Start(path.c_str()));
        ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices == 1; }));
        EXPECT_EQ(Bits(rig.wnd.Blocks()[0]), Bits(c.expected)) << c.samples[0] << " ...";
    }
}

TEST_F(ComponentFileInput, ATimitFileIsReadWholeWhateverTheOffsetAndGivesTheWaveBlocks)
{
    const std::vector<int16_t> samples = Voice(700, -1200.0);
    // The name ends in .wav although the content is TIMIT, so a choice of reader by extension
    // would fail here.
    const std::string timit = Fixture("speech.phn.wav", MakeTimit(kRate, samples));
    // Offset 6000 lies past the 1400 sample bytes, and a count of 2 would allow one sample. Five
    // blocks, 4 * 320 + 120 bytes, show that neither is applied.
    for (auto [dwOffset, dwCount] : {std::pair<DWORD, DWORD>{0, 0}, {1000, 0}, {6000, 2}}) {
        SCOPED_TRACE(::testing::Message() << "offset " << dwOffset << " count " << dwCount);
        Rig rig;
        ReadFile(rig, timit, dwOffset, dwCount);
        EXPECT_EQ(rig.wnd.m_nDataNotices, 5u);
        ExpectDelivered(rig, Bytes(samples));
    }
}

// WSJ's shorten-compressed SPHERE: the same blocks as the uncompressed file,
// and a stream cut short is a failed read that says why.
TEST_F(ComponentFileInput, AShortenTimitFileGivesTheBlocksOfItsDecodedSamples)
{
    const std::vector<int16_t> samples = Voice(700, -1200.0);
    const std::string shorten = Fixture("011c0201.wv1", zoqtest::ShortenSphere(kRate, samples));
    Rig rig;
    DWORD dwRate = 0, dwBytes = 0, dwBytesPerSample = 0;
    ASSERT_TRUE(rig.input.GetFileInfo(shorten.c_str(), &dwRate, &dwBytes, &dwBytesPerSample));
    EXPECT_EQ(kRate, dwRate);
    // The size reported is that of the decoded samples, 1400 bytes, and not the compressed length
    // in the file.
    EXPECT_EQ(2 * samples.size(), dwBytes);
    EXPECT_EQ(2u, dwBytesPerSample);
    ReadFile(rig, shorten);
    ExpectDelivered(rig, Bytes(samples));
    EXPECT_EQ(rig.Error(), "CZOQAudioInput::ContFileInput(): End of file reached.");

    const std::vector<uint8_t> whole = zoqtest::ReadBytes(shorten);
    // Keeps the 1024-byte header whole and half of what follows it, so the file opens normally and
    // fails only while its samples are being decoded.
    const std::string cut =
        Fixture("cut.wv1", std::vector<uint8_t>(whole.begin(), whole.begin() + 1024 + (whole.size() - 1024) / 2));
    Rig cutRig;
    ReadFile(cutRig, cut);
    // A failed read stops with the same reason as a normal end. Only the error string tells the
    // two apart.
    EXPECT_EQ(cutRig.wnd.m_notices.back().lParam, STOP_REASON_END_OF_DATA);
    EXPECT_LT(cutRig.wnd.Count(NOTIFY_DATA), 5u);
    EXPECT_EQ(cutRig.Error(), "CZOQAudioInput::ContFileInput(): m_TimitFile.ReadDataBytes() failed.\n"
                              "the shorten stream ends before its quit command");
}

TEST_F(ComponentFileInput, StartFailuresNameTheirStepAndLeaveNoReaderOpen)
{
    const std::vector<int16_t> samples = Voice(400);
    const std::string good = Fixture("good.wav", zoqtest::MakeWave16(kRate, samples));
    const std::string goodTimit = Fixture("good.sph", MakeTimit(kRate, samples));

    // A component reading a file holds the reader of its kind (it needs no
    // window for that; only one component at a time can have one).
    CZOQAudioInput holder;
    // The reader stays taken after this returns, until the test stops and closes the holder.
    auto hold = [&](const std::string& path) {
        ASSERT_TRUE(holder.Open(kRate, kMs, MODE_FILE_INPUT));
        ASSERT_TRUE(holder.Start(path.c_str()));
    };

    // arrange is empty where the file alone makes Start fail; otherwise it runs after the Rig's
    // Open and just before its Start.
    struct Case {
        const char* pszName;
        std::string path;
        std::function<void()> arrange;
        const char* pszError;
        bool bTimitHeldByTest = false;
    };
    // The rows follow the steps of Start: finding the type, opening the reader, then checking
    // sample width and rate. RUBBISH! gets past the first step because it begins with R like RIFF,
    // and is refused by the WAVE reader; WAVEx already fails the first.
    const Case cases[] = {
        {"missing", m_dir.File("missing.wav"), {}, "CZOQAudioInput::Start(): DetectFileType() failed."},
        {"three bytes", Fixture("tiny.wav", {'R', 'I', 'F'}), {}, "CZOQAudioInput::Start(): DetectFileType() failed."},
        {"no known first byte",
         Fixture("text.wav", {'W', 'A', 'V', 'E', 'x'}),
         {},
         "CZOQAudioInput::Start(): DetectFileType() failed."},
        {"a folder", m_dir.Path().string(), {}, "CZOQAudioInput::Start(): DetectFileType() failed."},
        {"R but not RIFF",
         Fixture("rubbish.wav", {'R', 'U', 'B', 'B', 'I', 'S', 'H', '!'}),
         {},
         "CZOQAudioInput::Start(): m_WaveFile.OpenRead() failed."},
        {"TIMIT reader busy", goodTimit, [&] { hold(goodTimit); },
         "CZOQAudioInput::Start(): m_TimitFile.OpenRead() failed.", true},
        {"8-bit WAVE",
         Fixture("eight.wav", zoqtest::MakeWave(kRate, 1, 8, std::vector<uint8_t>(400, 0x80))),
         {},
         "CZOQAudioInput::Start(): Only 16bit files allowed."},
        {"8-bit TIMIT",
         Fixture("eight.sph", MakeTimit(kRate, samples, 1)),
         {},
         "CZOQAudioInput::Start(): Only 16bit files allowed."},
        // The message protocol reads no wider coding, as the session's readers do.
        {"24-bit WAVE",
         Fixture("wide.wav", zoqtest::MakeWave(kRate, 1, 24, std::vector<uint8_t>(600, 0x11))),
         {},
         "CZOQAudioInput::Start(): Only 16bit files allowed."},
        {"22050 Hz WAVE",
         Fixture("fast.wav", zoqtest::MakeWave16(22050, samples)),
         {},
         "CZOQAudioInput::Start(): Samplerate mismatch."},
        {"16000 Hz TIMIT",
         Fixture("fast.sph", MakeTimit(16000, samples)),
         {},
         "CZOQAudioInput::Start(): Samplerate mismatch."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Rig rig;
        ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
        if (c.arrange)
            c.arrange();
        EXPECT_FALSE(rig.input.Start(c.path.c_str()));
        zoq::fault::Reset();
        EXPECT_EQ(rig.Error(), c.pszError);
        EXPECT_FALSE(rig.input.IsRunning());
        // The holder must let go here, or the checks below would find the TIMIT reader still in
        // use.
        if (c.bTimitHeldByTest) {
            EXPECT_TRUE(holder.Stop());
            EXPECT_TRUE(holder.Close());
        }
        zoqtest::PumpMessages();
        // A refused Start posts nothing, not even NOTIFY_STARTED.
        EXPECT_TRUE(rig.wnd.m_notices.empty());

        // Both readers are free again, and the component starts on a good file.
        EXPECT_TRUE(ReaderTakes(good));
        EXPECT_TRUE(ReaderTakes(goodTimit));
        // The Rig is not opened again, so a failed Start must leave it open and able to start.
        ASSERT_TRUE(rig.input.Start(good.c_str()));
        EXPECT_TRUE(rig.input.Stop());
    }
}

TEST_F(ComponentFileInput, ASeekFailingAnywhereInStartNamesItsStepAndLeavesTheReaderFree)
{
    const std::string good = Fixture("good.wav", zoqtest::MakeWave16(kRate, Voice(400)));
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
    bool bSawSetReadPos = false;
    // Each pass fails a later seek: the first, then the second, and so on. Once nth exceeds the
    // number of seeks that Start makes, the fault does not strike, Start succeeds and the loop
    // ends. The limit of 50 stops a loop in which Start never succeeds.
    for (unsigned nth = 1;; ++nth) {
        ASSERT_LT(nth, 50u);
        zoq::fault::Arm("mmioSeek", nth);
        const BOOL bStarted = rig.input.Start(good.c_str(), 100, 0);
        // The fault is cleared before ReaderTakes, whose own seeks could otherwise be hit.
        zoq::fault::Reset();
        if (bStarted)
            break;
        const std::string error = rig.Error();
        EXPECT_TRUE(error == "CZOQAudioInput::Start(): m_WaveFile.OpenRead() failed." ||
                    error == "CZOQAudioInput::Start(): m_WaveFile.SetReadPos() failed.")
            << error;
        bSawSetReadPos |= error == "CZOQAudioInput::Start(): m_WaveFile.SetReadPos() failed.";
        EXPECT_TRUE(ReaderTakes(good)) << "seek " << nth;
    }
    // Shows that the sweep got as far as the seek to the offset, and did not only fail inside
    // OpenRead.
    EXPECT_TRUE(bSawSetReadPos);
    EXPECT_TRUE(rig.input.Stop());
}

TEST_F(ComponentFileInput, AnOffsetBeyondTheSignedRangeIsRefusedNotReadFromTheHeader)
{
    const std::string good = Fixture("good.wav", zoqtest::MakeWave16(kRate, Voice(400)));
    // Read as a signed number 0xFFFFFFF0 is -16, a position before the first sample and so inside
    // the header. Start must fail for these, unlike offset 6000 in the test above, which starts
    // and delivers nothing.
    for (DWORD dwOffset : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(::testing::Message() << "offset " << dwOffset);
        Rig rig;
        ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
        EXPECT_FALSE(rig.input.Start(good.c_str(), dwOffset, 0));
        EXPECT_EQ(rig.Error(), "CZOQAudioInput::Start(): m_WaveFile.SetReadPos() failed.");
        EXPECT_TRUE(ReaderTakes(good));
    }
}

TEST_F(ComponentFileInput, StopInTheMiddleClosesTheFileAndReportsTheCaller)
{
    // 4000 samples are 25 blocks, so the end of the data cannot be what stops this run.
    const std::string path = Fixture("long.wav", zoqtest::MakeWave16(kRate, Voice(4000)));
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_INPUT));
    ASSERT_TRUE(rig.input.Start(path.c_str()));
    ASSERT_TRUE(zoqtest::PumpUntil([&] { return rig.wnd.m_nDataNotices == 1; }));
    // Left in the queue on purpose: Stop comes before the next pump, so the request is met only
    // after the file is closed.
    rig.input.RequestBuffer();
    EXPECT_TRUE(rig.input.Stop());
    EXPECT_FALSE(rig.input.IsRunning());
    zoqtest::PumpMessages();
    EXPECT_EQ(rig.wnd.Codes(), Expected(1)) << "a request still queued at the stop does nothing";
    EXPECT_EQ(rig.wnd.m_notices.back().lParam, STOP_REASON_CALLER);
    EXPECT_TRUE(ReaderTakes(path)) << "the reader is free";
}

TEST_F(ComponentFileInput, RequestBufferDoesNothingOutsideFileInput)
{
    Rig rig;
    ASSERT_TRUE(rig.input.Open(kRate, kMs, MODE_FILE_OUTPUT));
    ASSERT_TRUE(rig.input.Start(m_dir.File("out.wav").c_str()));
    rig.input.RequestBuffer();
    rig.input.RequestBuffer();
    zoqtest::PumpMessages();
    // NOTIFY_STARTED alone means that neither request produced a block or stopped the recording.
    EXPECT_EQ(rig.wnd.Codes(), (std::vector<WPARAM>{NOTIFY_STARTED}));
}
