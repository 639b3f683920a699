// The pull-style session: blocks of every source as the component delivers
// them, its typed end, its errors, its own readers and writer beside other
// sessions', the stop from another thread, the card's claim and a fork.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "ComponentTestSupport.h"
#include "component/ZOQSession.h"
#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/drivers/VirtualWaveCard.h"

using namespace comptest;
namespace vcard = zoq::vcard;

namespace {

// The fixture's wave file has 1000 samples of two bytes, so 2000 is the first offset with no data
// behind it.
CZOQSession::Settings OffsetPast(const std::string& strFile)
{
    CZOQSession::Settings settings;
    settings.strFile = strFile;
    settings.dwStartOffset = 2000;
    return settings;
}

// The values stay between about -11700 and 10300 and so fit 16 bits without wrapping. The -700
// gives the blocks a mean for the component to remove, and the fixed formula makes each run
// repeatable.
std::vector<int16_t> Voice(size_t n)
{
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(-700.0 + 8000.0 * std::sin(0.07 * i) + 3000.0 * std::cos(0.23 * i));
    return samples;
}

// Every block until the session's end, copied.
std::vector<std::vector<float>> Drain(CZOQSession& session)
{
    std::vector<std::vector<float>> blocks;
    // An empty block ends the loop for the end of the data and for a stop alike, so a caller that
    // cares asks End(). A failed read leaves as an exception instead.
    while (auto block = session.Next())
        blocks.emplace_back(block.begin(), block.end());
    return blocks;
}

// Nested integer vectors let one EXPECT_EQ check the number of blocks, their lengths and the bits
// of each sample.
std::vector<std::vector<uint32_t>> AllBits(const std::vector<std::vector<float>>& blocks)
{
    std::vector<std::vector<uint32_t>> bits;
    for (const auto& block : blocks)
        bits.push_back(Bits(block));
    return bits;
}

// A rate of 0 leaves the choice to the session: file input takes the file's rate and live input
// comes out at 8000 Hz, while file output is refused without one.
CZOQSession::Settings Mode(UINT nMode, const std::string& strFile, DWORD dwRate = 0)
{
    CZOQSession::Settings settings;
    settings.nMode = nMode;
    settings.strFile = strFile;
    settings.dwSampleRate = dwRate;
    return settings;
}

// File input of dwByteCount data bytes from dwStartOffset.
CZOQSession::Settings Part(const std::string& strFile, DWORD dwStartOffset, DWORD dwByteCount)
{
    CZOQSession::Settings settings = Mode(MODE_FILE_INPUT, strFile);
    settings.dwStartOffset = dwStartOffset;
    settings.dwByteCount = dwByteCount;
    return settings;
}

// The numbers of many tests here come from this fixture: 1000 samples at 8000 Hz in blocks of 20
// ms, that is 160 samples or 320 bytes, make six full blocks and a seventh with 40 samples, so a
// whole read gives 7 blocks.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The virtual card goes in before its pace is set, so no test here needs sound hardware.
        zoqtest::UseVirtualCard();
        vcard::SetPace(vcard::Pace::Fast);
        m_samples = Voice(1000);
        m_strWave = m_dir.File("voice.wav");
        zoqtest::WriteBytes(m_strWave, zoqtest::MakeWave16(8000, m_samples));
    }

    void TearDown() override
    {
        // Faults, card state and the message queue outlive a test object. They are cleared here so
        // that a test that fails halfway does not disturb the next one.
        zoq::fault::Reset();
        vcard::ResetCard();
        zoqtest::PumpMessages();
    }

    zoqtest::TempDir m_dir;
    std::vector<int16_t> m_samples;
    std::string m_strWave;
};

TEST_F(Session, FileInputGivesTheComponentsBlocksThenTheEndOfData)
{
    const std::string strTimit = m_dir.File("voice.sph");
    zoqtest::WriteBytes(strTimit, MakeTimit(16000, m_samples));
    struct Case {
        std::string strFile;
        DWORD dwMs;
        size_t nBlockBytes;
        // Block sizes follow from rate and time: 7 ms at 8000 Hz is 56 samples or 112 bytes, and
        // 20 ms at the TIMIT file's 16000 Hz is 320 samples or 640 bytes.
        int nType;
    } cases[] = {{m_strWave, 20, 320, FILETYPE_WAVE},
                 {m_strWave, 7, 112, FILETYPE_WAVE},
                 {strTimit, 20, 640, FILETYPE_TIMIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strFile + " " + std::to_string(c.dwMs));
        CZOQSession session(c.strFile.c_str(), c.dwMs);
        EXPECT_EQ(c.nType, session.FileType());
        EXPECT_EQ(static_cast<int>(c.nBlockBytes / 2), session.BlockSamples());
        // The same samples lie in both kinds of file, so the expected blocks depend only on the
        // block size and not on the reader.
        EXPECT_EQ(AllBits(ReferenceBlocks(Bytes(m_samples), c.nBlockBytes)), AllBits(Drain(session)));
        EXPECT_TRUE(session.Ended());
        EXPECT_EQ(CZOQSessionEnd::EndOfData, session.End().GetKind());
        EXPECT_EQ("CZOQAudioInput::ContFileInput(): End of file reached.", session.End().ComponentText());
        EXPECT_FALSE(session.Next());  // and stays ended
    }
}

// A caller that has asked for the facts hands them to the session, which
// then reads the file without reading them again; the read policy still
// judges them.
TEST_F(Session, FactsTheCallerHasAreNotReadAgainAndStillJudged)
{
    const std::string strTimit = m_dir.File("voice.sph");
    zoqtest::WriteBytes(strTimit, MakeTimit(8000, m_samples));
    for (const std::string& strFile : {m_strWave, strTimit}) {
        SCOPED_TRACE(strFile);
        CZOQSession::Settings settings = Mode(MODE_FILE_INPUT, strFile);
        std::vector<std::vector<uint32_t>> read, given;
        // OpensDuring counts how often the file is opened while the lambda runs. The first count
        // includes the session's own look at the facts; with the facts supplied, exactly one
        // opening must disappear.
        const int nReading = zoqtest::OpensDuring(strFile, [&] {
            CZOQSession session(settings);
            read = AllBits(Drain(session));
        });
        settings.facts = CZOQSession::QueryFile(strFile);
        const int nGiven = zoqtest::OpensDuring(strFile, [&] {
            CZOQSession session(settings);
            given = AllBits(Drain(session));
        });
        EXPECT_EQ(nReading - 1, nGiven);
        EXPECT_EQ(read, given);

        // The file itself is still mono. A refusal can therefore come only from the facts handed
        // in, which shows that the session judges them instead of passing them through.
        settings.facts->wChannels = 2;
        try {
            CZOQSession session(settings);
            ADD_FAILURE() << "facts of two channels were read";
        } catch (const CZOQSessionError& error) {
            EXPECT_EQ(strFile + ": 2 channels; choose one with --channel N (Python: channel=N)",
                      std::string(error.what()));
        }
    }
}

// Valid(): the samples of each block that came from the file, so that a
// copy of the file is as long as the file; the card's blocks are all samples.
TEST_F(Session, ValidCountsTheSamplesThatCameFromTheFile)
{
    const std::string strTimit = m_dir.File("voice.sph");
    zoqtest::WriteBytes(strTimit, MakeTimit(16000, m_samples));
    const CZOQSession::Settings part = Part(m_strWave, 200, 700);
    const CZOQSession::Settings exact = Part(m_strWave, 0, 640);
    vcard::SetInputSamples(m_samples);
    // The last count is what remains after the full blocks: 1000 - 6 * 160 = 40 at 8000 Hz, 1000 -
    // 3 * 320 = 40 for the TIMIT file at 16000 Hz, and 350 - 2 * 160 = 30 for the part of 700
    // bytes. 640 bytes fill two blocks exactly, so there the last block is full and no empty one
    // follows.
    const struct {
        const char* pszName;
        CZOQSession::Settings settings;
        size_t nBlocks;
        int nLastValid;
    } cases[] = {{"20 ms", Mode(MODE_FILE_INPUT, m_strWave), 7, 40},
                 {"TIMIT", Mode(MODE_FILE_INPUT, strTimit), 4, 40},
                 {"a part", part, 3, 30},
                 {"whole blocks", exact, 2, 160},
                 {"live input", Mode(MODE_WAVE_INPUT, ""), 3, 160}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CZOQSession session(c.settings);
        std::vector<int> valid;
        while (auto block = session.Next()) {
            valid.push_back(block.Valid());
            // Live input has no end of data, so the test leaves after three blocks. The file cases
            // must run to their own end, which also checks that no extra block comes.
            if (valid.size() == c.nBlocks && c.settings.nMode == MODE_WAVE_INPUT)
                break;
        }
        ASSERT_EQ(c.nBlocks, valid.size());
        for (size_t i = 0; i + 1 < valid.size(); ++i)
            EXPECT_EQ(session.BlockSamples(), valid[i]);
        EXPECT_EQ(c.nLastValid, valid.back());
    }
}

TEST_F(Session, PartOfAWaveFileAndNextIntoTheCallersMemory)
{
    CZOQSession::Settings settings = Mode(MODE_FILE_INPUT, m_strWave);
    settings.dwStartOffset = 200;
    settings.dwByteCount = 700;
    CZOQSession session(settings);
    // Settings count bytes and the vector counts samples: offset 200 is sample 100, and 700 bytes
    // are 350 samples, so the part ends before sample 450.
    const std::vector<int16_t> part(m_samples.begin() + 100, m_samples.begin() + 450);
    std::vector<std::vector<float>> blocks;
    // NextInto gets only a pointer, so the caller must provide room for a whole block, even for
    // the last one, which is filled up with zeros. The target is reused, hence the copy into
    // blocks after each call.
    std::vector<float> target(static_cast<size_t>(session.BlockSamples()));
    while (session.NextInto(target.data()))
        blocks.push_back(target);
    EXPECT_EQ(AllBits(ReferenceBlocks(Bytes(part), 320)), AllBits(blocks));
}

// Rows many at a time are Next's blocks, bit for bit, however the calls cut
// the run (a file of several read windows, blocks that straddle them, a part,
// TIMIT, calls mixed with Next); nothing is written past the rows that came,
// and the end is Next's.
TEST_F(Session, NextRowsIntoGivesNextsBlocksInRows)
{
    const std::string strLong = m_dir.File("long.wav");
    // 70001 samples are 437 blocks of 160 and 81 samples over. In blocks of 56 they are 1250 and a
    // single sample over, so both cuts end in a short block.
    zoqtest::WriteBytes(strLong, zoqtest::MakeWave16(8000, Voice(70001)));
    const std::string strTimit = m_dir.File("voice.sph");
    zoqtest::WriteBytes(strTimit, MakeTimit(8000, m_samples));
    // Byte 30002 is sample 15001 and 70000 bytes are 35000 samples, that is 218 full blocks and
    // 120 samples over.
    const CZOQSession::Settings part = Part(strLong, 30002, 70000);
    CZOQSession::Settings straddling = Mode(MODE_FILE_INPUT, strLong);
    straddling.dwBufferTime = 7;  // 112 bytes: some blocks lie across the reader's window
    const struct {
        const char* pszName;
        CZOQSession::Settings settings;
    } files[] = {{"several windows", Mode(MODE_FILE_INPUT, strLong)},
                 {"straddling blocks", straddling},
                 {"a part", part},
                 {"TIMIT", Mode(MODE_FILE_INPUT, strTimit)}};
    // A value that the voice cannot produce, so a write beyond the returned rows shows up.
    const float kUntouched = -12345.0f;
    for (const auto& file : files) {
        CZOQSession reference(file.settings);
        const auto expected = AllBits(Drain(reference));
        // 100000 is more rows than any of the files holds, so there the first call takes
        // everything and ends the loop. The smaller counts need many calls and get Next mixed in
        // between.
        for (int nRows : {1, 3, 64, 100000}) {
            SCOPED_TRACE(std::string(file.pszName) + ", " + std::to_string(nRows) + " rows a call");
            CZOQSession session(file.settings);
            const size_t nSamples = static_cast<size_t>(session.BlockSamples());
            std::vector<std::vector<float>> blocks;
            for (int nCall = 0;; ++nCall) {
                if (nCall % 3 == 2) {  // every third call a block through Next
                    auto block = session.Next();
                    if (!block)
                        break;
                    blocks.emplace_back(block.begin(), block.end());
                    continue;
                }
                // One row more than requested is allocated, so the sample just past the returned
                // rows exists even when all of them came.
                std::vector<float> rows((static_cast<size_t>(nRows) + 1) * nSamples, kUntouched);
                const int nCame = session.NextRowsInto(rows.data(), nRows);
                ASSERT_GE(nCame, 0);
                ASSERT_LE(nCame, nRows);
                for (int i = 0; i < nCame; ++i)
                    blocks.emplace_back(rows.begin() + i * nSamples, rows.begin() + (i + 1) * nSamples);
                EXPECT_EQ(kUntouched, rows[static_cast<size_t>(nCame) * nSamples]) << "past the rows that came";
                // Fewer rows than asked for means the end. If the data stop exactly at a full
                // call, the next call returns 0 and ends the loop here as well.
                if (nCame < nRows)
                    break;
            }
            EXPECT_EQ(expected, AllBits(blocks));
            EXPECT_EQ(CZOQSessionEnd::EndOfData, session.End().GetKind());
            // A single float is enough as the target, because an ended session writes nothing.
            float row = 0;
            EXPECT_EQ(0, session.NextRowsInto(&row, 1)) << "and stays ended";
        }
    }
}

TEST_F(Session, AFailedReadThrowsOnceWithItsTextAndEndsTyped)
{
    // After the first block, and after blocks the reader already had in hand.
    for (int nBefore : {1, 3}) {
        SCOPED_TRACE(std::to_string(nBefore) + " blocks before the failure");
        CZOQSession session(m_strWave.c_str());
        for (int i = 0; i < nBefore; ++i)
            ASSERT_TRUE(session.Next());
        // Armed only after nBefore good blocks, so opening the file and the reads for those blocks
        // are not hit.
        zoq::fault::Arm("mmioRead", 1, 0, true);
        int nBlocks = nBefore;
        try {
            while (session.Next())
                ++nBlocks;
            FAIL() << "a failed read ended as the end of the data";
        } catch (const CZOQSessionError& error) {
            EXPECT_EQ(m_strWave, error.File());
            EXPECT_EQ("CZOQAudioInput::ContFileInput(): m_WaveFile.ReadDataBytes() failed.", error.ComponentText());
            EXPECT_EQ(CZOQSessionEnd::ReadFailed, error.End().GetKind());
            EXPECT_EQ(CZOQSessionError::ReadFailed, error.Kind());
        }
        EXPECT_EQ(nBefore, nBlocks);  // a failed read that gave nothing gives no block
        EXPECT_EQ(CZOQSessionEnd::ReadFailed, session.End().GetKind());
        EXPECT_TRUE(session.End().IsFailure());
        // The exception comes once. After it the session counts as ended and Next returns an empty
        // block instead of throwing again.
        EXPECT_FALSE(session.Next());
        zoq::fault::Reset();
    }

    // Rows many at a time: the failure is thrown once, after the rows before it.
    CZOQSession rows(m_strWave.c_str());
    std::vector<float> values(static_cast<size_t>(rows.BlockSamples()) * 8, 0.0f);
    // Two of the seven blocks are taken before the fault. The later call asks for eight rows, more
    // than the five that are left, so it cannot be satisfied without the read that fails.
    ASSERT_EQ(2, rows.NextRowsInto(values.data(), 2));
    zoq::fault::Arm("mmioRead", 1, 0, true);
    try {
        rows.NextRowsInto(values.data(), 8);
        FAIL() << "a failed read ended as the end of the data";
    } catch (const CZOQSessionError& error) {
        EXPECT_EQ(CZOQSessionError::ReadFailed, error.Kind());
    }
    EXPECT_EQ(CZOQSessionEnd::ReadFailed, rows.End().GetKind());
    EXPECT_EQ(0, rows.NextRowsInto(values.data(), 8));
}

TEST_F(Session, FilesThatCannotBeReadAreRefusedWithTheComponentsText)
{
    const std::string strText = m_dir.File("text.txt");
    zoqtest::WriteBytes(strText, {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    const std::string strStereo = m_dir.File("stereo.wav");
    zoqtest::WriteBytes(strStereo, zoqtest::MakeWave16(8000, m_samples, 2));
    const std::string strHuge = m_dir.File("huge.wav");
    zoqtest::WriteBytes(strHuge, zoqtest::MakeWave16(1u << 30, m_samples));
    using Error = CZOQSessionError;
    // Where the cause is known the message starts with the file and that cause, and the
    // component's own text, if there is one, follows on a second line. nSystemError is the errno
    // value of a failed system call and 0 when the content or the settings were at fault.
    struct Case {
        CZOQSession::Settings settings;
        std::string strMessage;
        Error::ErrorKind nKind;
        int nSystemError;
    } cases[] = {
        {Mode(MODE_FILE_INPUT, m_dir.File("missing.wav")),
         m_dir.File("missing.wav") +
             ": No such file or directory\nCZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.",
         Error::CannotOpen, ENOENT},
        {Mode(MODE_FILE_INPUT, strText),
         strText + ": not a WAVE or TIMIT file\nCZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.",
         Error::CannotOpen, 0},
        {Mode(MODE_FILE_INPUT, strStereo), strStereo + ": 2 channels; choose one with --channel N (Python: channel=N)",
         Error::Refused, 0},
        {OffsetPast(m_strWave), m_strWave + ": offset 2000 is past its 2000 data bytes", Error::Refused, 0},
        {Mode(MODE_FILE_INPUT, m_strWave, 16000), "CZOQAudioInput::Start(): Samplerate mismatch.", Error::Refused, 0},
        {Mode(MODE_FILE_INPUT, strHuge),
         strHuge + ": a block of 20 ms at 1073741824 Hz (42949673 bytes) is larger than the file's 2000 bytes of data",
         Error::Refused, 0},
        {Mode(MODE_FILE_OUTPUT, m_dir.File("no/such/out.wav"), 8000),
         m_dir.File("no/such/out.wav") +
             ": No such file or directory\nCZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.",
         Error::WriteFailed, ENOENT},
        {Mode(MODE_FILE_OUTPUT, m_dir.Path().string(), 8000),
         m_dir.Path().string() + ": Is a directory\nCZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.",
         Error::WriteFailed, EISDIR},
        {Mode(MODE_FILE_OUTPUT, m_dir.File("out.wav")), m_dir.File("out.wav") + ": file output needs a sample rate",
         Error::Refused, 0},
    };
    for (const Case& c : cases) {
        // The message, the file, the kind and the system error are checked separately. The rate
        // mismatch shows why: its text does not name the file, yet File() still must.
        try {
            CZOQSession session(c.settings);
            ADD_FAILURE() << c.settings.strFile << " opened";
        } catch (const CZOQSessionError& error) {
            EXPECT_EQ(c.strMessage, error.what());
            EXPECT_EQ(c.settings.strFile, error.File());
            EXPECT_EQ(c.nKind, error.Kind()) << error.KindName();
            EXPECT_EQ(c.nSystemError, error.SystemError());
        }
    }
    // Nothing was left holding the file.
    EXPECT_EQ(7u, Drain(*std::make_unique<CZOQSession>(m_strWave.c_str())).size());
}

TEST_F(Session, AStopFromAnotherThreadEndsTheRunAsStopped)
{
    // Blocks of 1 ms are 8 samples, so the file would give 125 of them. The run is therefore far
    // from its end when the stop comes.
    CZOQSession session(m_strWave.c_str(), 1);
    ASSERT_TRUE(session.Next());
    // The join makes sure that Stop has returned before this thread asks for another block.
    std::thread([&] { session.Stop(); }).join();
    const size_t nAfter = Drain(session).size();
    // One block may still come out after the stop, but not the rest of the file.
    EXPECT_LE(nAfter, 1u);
    EXPECT_EQ(CZOQSessionEnd::Stopped, session.End().GetKind());
    EXPECT_FALSE(session.End().IsFailure());
}

TEST_F(Session, OneFileIsReadWhileAnotherIsWrittenOnOneThread)
{
    const std::string strTimit = m_dir.File("voice.sph");
    zoqtest::WriteBytes(strTimit, MakeTimit(8000, m_samples));
    for (const std::string& strIn : {m_strWave, strTimit}) {
        const std::string strOut = m_dir.File("copy.wav");
        {
            CZOQSession reading(strIn.c_str());
            CZOQSession writing(Mode(MODE_FILE_OUTPUT, strOut, reading.SampleRate()));
            size_t nLeft = m_samples.size();
            while (auto block = reading.Next()) {
                // The last block has 160 samples of which only 40 belong to the file. Taking no
                // more than nLeft keeps the zero padding out of the copy.
                const int nTake = static_cast<int>(std::min<size_t>(nLeft, static_cast<size_t>(block.size())));
                writing.Write(block.begin(), nTake);
                nLeft -= static_cast<size_t>(nTake);
            }
            writing.Close();
        }
        // The mean-removed samples, truncated toward zero, exactly as many as the input.
        std::vector<int16_t> expected;
        // The cast drops the fraction, as the writer is expected to do. The blocks add up to 1120
        // samples, and the resize below cuts the 120 of padding.
        for (const auto& block : ReferenceBlocks(Bytes(m_samples), 320))
            for (float f : block)
                expected.push_back(static_cast<int16_t>(f));
        expected.resize(m_samples.size());
        EXPECT_EQ(expected, WrittenSamples(strOut));
    }
}

TEST_F(Session, FileOutputClipsAsWriteBufferAndLeavesNoFileForNothingWritten)
{
    const std::string strOut = m_dir.File("out.wav");
    {
        CZOQSession writing(Mode(MODE_FILE_OUTPUT, strOut, 8000));
        EXPECT_EQ(160, writing.BlockSamples());
        // Values out of range end at 32767 and -32767, not at -32768. 1.9 and -1.9 lose their
        // fraction toward zero, and NaN becomes 0.
        const float values[] = {40000.f, -40000.f, 1.9f, -1.9f, NAN, 32767.f};
        writing.Write(values, 6);
        // Writing no samples and reading from an output both throw, but neither ends the run: the
        // six samples still reach the file when the scope is left normally, without a call of
        // Close.
        EXPECT_THROW(writing.Write(values, 0), CZOQSessionError);
        EXPECT_THROW(writing.Next(), CZOQSessionError);
    }
    EXPECT_EQ((std::vector<int16_t>{32767, -32767, 1, -1, 0, 32767}), WrittenSamples(strOut));
    const std::string strEmpty = m_dir.File("empty.wav");
    // Close succeeds although nothing was written, and no file may appear under the name.
    CZOQSession(Mode(MODE_FILE_OUTPUT, strEmpty, 8000)).Close();
    EXPECT_FALSE(std::filesystem::exists(strEmpty));
}

// Every session reads through readers of its own: sessions on one thread
// in step, beside a query and a later session, each give exactly the blocks
// it would give alone.
TEST_F(Session, SessionsOnOneThreadReadInStepEachExactly)
{
    const std::string strTimit = m_dir.File("voice.sph");
    zoqtest::WriteBytes(strTimit, MakeTimit(8000, m_samples));
    // One expectation serves all cases, since the WAVE and the TIMIT file hold the same samples at
    // the same rate.
    const auto expected = AllBits(ReferenceBlocks(Bytes(m_samples), 320));
    const struct {
        const char* pszName;
        std::string strFirst, strSecond;
    } cases[] = {{"WAVE beside TIMIT", m_strWave, strTimit},
                 {"one file twice", m_strWave, m_strWave},
                 {"TIMIT twice", strTimit, strTimit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CZOQSession first(c.strFirst.c_str());
        CZOQSession second(c.strSecond.c_str());
        std::vector<std::vector<float>> a, b, third;
        // The two sessions take turns block by block, so a position or buffer shared between them
        // would mix their data. The loop goes on until both are at their end.
        for (;;) {
            auto blockA = first.Next();
            if (blockA)
                a.emplace_back(blockA.begin(), blockA.end());
            auto blockB = second.Next();
            if (blockB)
                b.emplace_back(blockB.begin(), blockB.end());
            if (!blockA && !blockB)
                break;
            // True in one pass only, since a grows with each block of the first session. A query
            // of one file and a full read of the other then run while both sessions are in the
            // middle.
            if (a.size() == 3) {
                // A query and a third session while both are open.
                EXPECT_EQ(8000u, CZOQSession::QueryFile(c.strFirst).dwSampleRate);
                CZOQSession session(c.strSecond.c_str());
                third = Drain(session);
            }
        }
        EXPECT_EQ(expected, AllBits(a));
        EXPECT_EQ(expected, AllBits(b));
        EXPECT_EQ(expected, AllBits(third));
        EXPECT_EQ(CZOQSessionEnd::EndOfData, first.End().GetKind());
        EXPECT_EQ(CZOQSessionEnd::EndOfData, second.End().GetKind());
    }
}

// A block is handed over without the queue only when nothing waits in it:
// whatever the thread or another posted before a Next reaches its window in
// the order of the posts, before that Next gives its block, and the blocks
// stay the component's, every one of them.
TEST_F(Session, MessagesPostedBeforeANextAreDispatchedBeforeItsBlock)
{
    CNoticeWnd wnd;
    const HWND hWnd = wnd.GetSafeHwnd();
    CZOQSession session(m_strWave.c_str());
    std::vector<std::vector<float>> blocks;
    std::vector<WPARAM> expected;
    // The passes post 10, then 20 and 21, then 30, then 40 and 41, so each message can be told
    // apart and the order of the posts is visible in the codes.
    for (WPARAM n = 10;; n += 10) {
        const bool bOwn = n % 20 == 0;  // every other Next finds posts of this thread, the others another's
        if (bOwn) {
            ASSERT_TRUE(PostMessageA(hWnd, kNotifyMsg, n, 0));
            ASSERT_TRUE(PostMessageA(hWnd, kNotifyMsg, n + 1, 0));
        } else {
            // The join puts the other thread's message into the queue before Next is called;
            // without it the order would be left to chance.
            std::thread([&] { EXPECT_TRUE(PostMessageA(hWnd, kNotifyMsg, n, 0)); }).join();
        }
        expected.push_back(n);
        if (bOwn)
            expected.push_back(n + 1);
        auto block = session.Next();
        // Checked after each Next, including the one that finds the end: the messages must have
        // reached the window by the time the call returns.
        ASSERT_EQ(expected, wnd.Codes()) << "block " << blocks.size();
        if (!block)
            break;
        blocks.emplace_back(block.begin(), block.end());
    }
    EXPECT_EQ(AllBits(ReferenceBlocks(Bytes(m_samples), 320)), AllBits(blocks));
    EXPECT_EQ(CZOQSessionEnd::EndOfData, session.End().GetKind());
}

// A handler that stops the run while a Next dispatches what waited before
// its block leaves that Next its block; the next Next ends the run as
// stopped, the blocks the reader had in hand or not.
TEST_F(Session, AStopDuringTheDispatchBeforeABlockEndsTheRunAfterThatBlock)
{
    CNoticeWnd wnd;
    // A real vector is needed behind the message, because CNoticeWnd copies the block that lParam
    // points to before it runs m_onData.
    CFloatVector posted;
    posted.SetSize(4, 1);
    const auto reference = AllBits(ReferenceBlocks(Bytes(m_samples), 320));
    for (size_t nStopAt : {0u, 1u, 3u}) {
        SCOPED_TRACE("stopped at block " + std::to_string(nStopAt));
        CZOQSession session(m_strWave.c_str());
        // Stop runs inside the window's handler, and thus within the Next that dispatches the
        // posted message.
        wnd.m_onData = [&](CFloatVector*) { session.Stop(); };
        std::vector<std::vector<float>> blocks;
        for (size_t i = 0; i < nStopAt; ++i) {
            auto block = session.Next();
            ASSERT_TRUE(block);
            blocks.emplace_back(block.begin(), block.end());
        }
        ASSERT_TRUE(PostMessageA(wnd.GetSafeHwnd(), kNotifyMsg, NOTIFY_DATA, reinterpret_cast<LPARAM>(&posted)));
        auto block = session.Next();
        ASSERT_TRUE(block) << "the block that Next was for";
        blocks.emplace_back(block.begin(), block.end());
        EXPECT_FALSE(session.Next());
        EXPECT_EQ(CZOQSessionEnd::Stopped, session.End().GetKind());
        // A stop while fetching block nStopAt still yields that block, so nStopAt + 1 blocks are
        // expected: with 1, these are blocks 0 and 1.
        EXPECT_EQ(std::vector<std::vector<uint32_t>>(reference.begin(), reference.begin() + nStopAt + 1),
                  AllBits(blocks));
        // The handler refers to this pass's session, which is destroyed at the end of the pass,
        // while the window lives on.
        wnd.m_onData = nullptr;
    }
}

// Next, NextInto and NextRowsInto, in any mix, give the file's blocks bit for
// bit and end where it ends, over several read windows, blocks that straddle
// them, and a part, however many blocks the reader had in hand at each call.
TEST_F(Session, EveryMixOfCallsGivesTheFilesBlocks)
{
    const std::vector<int16_t> voice = Voice(70001);
    const std::string strLong = m_dir.File("long.wav");
    zoqtest::WriteBytes(strLong, zoqtest::MakeWave16(8000, voice));
    CZOQSession::Settings straddling = Mode(MODE_FILE_INPUT, strLong);
    straddling.dwBufferTime = 7;  // 112 bytes: some blocks lie across the reader's window
    // The same part as Part(strLong, 30002, 70000) in samples: 30002 / 2 = 15001 up to 15001 +
    // 35000 = 50001.
    const std::vector<int16_t> part(voice.begin() + 15001, voice.begin() + 50001);
    const struct {
        const char* pszName;
        CZOQSession::Settings settings;
        std::vector<std::vector<float>> expected;
    } files[] = {{"several windows", Mode(MODE_FILE_INPUT, strLong), ReferenceBlocks(Bytes(voice), 320)},
                 {"straddling blocks", straddling, ReferenceBlocks(Bytes(voice), 112)},
                 {"a part", Part(strLong, 30002, 70000), ReferenceBlocks(Bytes(part), 320)}};
    // Each letter is a call: n for Next, i for NextInto, r for NextRowsInto with two rows. The
    // pattern repeats until the data end. The long runs of n put the change of call far from the
    // start, where the reader may have a different number of blocks in hand.
    const char* const mixes[] = {"n",  "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnni",
                                 "ni", "nnr",
                                 "i",  "nrnnnnnnnnnnnnnnnnnnn"};
    for (const auto& file : files) {
        for (const char* pszMix : mixes) {
            SCOPED_TRACE(std::string(file.pszName) + ", calls " + pszMix);
            CZOQSession session(file.settings);
            const size_t nSamples = static_cast<size_t>(session.BlockSamples());
            std::vector<std::vector<float>> blocks;
            std::vector<int> valid;
            // Room for the two rows of an r call. An i call fills only the first half, which is
            // why just nSamples values are copied there.
            std::vector<float> rows(nSamples * 2);
            for (size_t nCall = 0;; ++nCall) {
                const char cCall = pszMix[nCall % std::strlen(pszMix)];
                if (cCall == 'n') {
                    auto block = session.Next();
                    if (!block)
                        break;
                    blocks.emplace_back(block.begin(), block.end());
                    valid.push_back(block.Valid());
                } else if (cCall == 'i') {
                    if (!session.NextInto(rows.data()))
                        break;
                    blocks.emplace_back(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(nSamples));
                } else {
                    const int nCame = session.NextRowsInto(rows.data(), 2);
                    for (int i = 0; i < nCame; ++i)
                        blocks.emplace_back(rows.begin() + static_cast<std::ptrdiff_t>(i * nSamples),
                                            rows.begin() + static_cast<std::ptrdiff_t>((i + 1) * nSamples));
                    // The only sign of the end for this call is a short count. The rows that did
                    // come were stored above, so a single last row is not lost.
                    if (nCame < 2)
                        break;
                }
            }
            EXPECT_EQ(AllBits(file.expected), AllBits(blocks));
            EXPECT_EQ(CZOQSessionEnd::EndOfData, session.End().GetKind());
            // Only Next reports Valid(), so the list covers each block of the file in the pure n
            // mix alone. All but the last must be full.
            if (std::strcmp(pszMix, "n") == 0) {
                EXPECT_EQ(std::vector<int>(valid.size() - 1, static_cast<int>(nSamples)),
                          std::vector<int>(valid.begin(), valid.end() - 1));
            }
        }
    }
}

// Threads read at once: each of eight holds its session open until all
// eight are, which a library that made them take turns could not give.
TEST_F(Session, EightThreadsReadAtOnceEachExactly)
{
    const int kThreads = 8;
    std::vector<std::string> files;
    std::vector<std::vector<std::vector<uint32_t>>> expected;
    for (int i = 0; i < kThreads; ++i) {
        // Each file gets its own length and, through the division, its own loudness. Blocks that
        // strayed from one thread's session into another's would not match.
        std::vector<int16_t> samples = Voice(3000 + 100 * static_cast<size_t>(i));
        for (int16_t& sample : samples)
            sample = static_cast<int16_t>(sample / (i + 1));
        files.push_back(m_dir.File("voice" + std::to_string(i) + (i % 2 ? ".sph" : ".wav")));
        zoqtest::WriteBytes(files.back(), i % 2 ? MakeTimit(8000, samples) : zoqtest::MakeWave16(8000, samples));
        expected.push_back(AllBits(ReferenceBlocks(Bytes(samples), 320)));
    }
    std::atomic<int> nOpen{0};
    std::vector<std::vector<std::vector<uint32_t>>> read(kThreads);
    std::vector<int> together(kThreads, 0);  // not vector<bool>: each thread writes its own
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            CZOQSession session(files[static_cast<size_t>(i)].c_str());
            ++nOpen;
            // The deadline lets a library that admits one session at a time fail the test: the
            // waiting thread gives up after 20 seconds, goes on and reports that not all were
            // open.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (nOpen < kThreads && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // nOpen never falls, so a thread that sees 8 here knows that all eight sessions were
            // opened while its own was open.
            together[static_cast<size_t>(i)] = nOpen == kThreads;
            read[static_cast<size_t>(i)] = AllBits(Drain(session));
        });
    }
    // The results are read only after the joins, so the threads need no lock for their own
    // elements of read and together.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(files[static_cast<size_t>(i)]);
        EXPECT_TRUE(together[static_cast<size_t>(i)]);
        EXPECT_EQ(expected[static_cast<size_t>(i)], read[static_cast<size_t>(i)]);
    }
}

// An output onto a file that a session reads, by its path or through a
// link, is refused before anything is written; the input stays as it was
// and is read on exactly. Once the reading session is closed, the file may
// be written.
TEST_F(Session, AnOutputOntoAFileBeingReadIsRefusedAndTheInputKept)
{
    // The recording mode opens the card, so it gets samples too; that way only the output file is
    // left as a reason to refuse.
    vcard::SetInputSamples(m_samples);
    const std::string strTimit = m_dir.File("voice.sph");
    zoqtest::WriteBytes(strTimit, MakeTimit(8000, m_samples));
    const std::string strShorten = m_dir.File("voice.wv1");
    zoqtest::WriteBytes(strShorten, zoqtest::ShortenSphere(8000, m_samples));
    const auto expected = AllBits(ReferenceBlocks(Bytes(m_samples), 320));
    for (const std::string& strInput : {m_strWave, strTimit, strShorten}) {
        const std::string strSymlink = strInput + ".symlink";
        const std::string strHardLink = strInput + ".hardlink";
        // Neither link shares the input's path, so comparing names would not find the match; the
        // session has to recognize the file itself.
        std::filesystem::create_symlink(strInput, strSymlink);
        std::filesystem::create_hard_link(strInput, strHardLink);
        const std::vector<uint8_t> before = zoqtest::ReadBytes(strInput);
        for (const std::string& strOutput : {strInput, strSymlink, strHardLink}) {
            for (UINT nMode : {MODE_FILE_OUTPUT, MODE_WAVE_INPUT_RECORD}) {
                SCOPED_TRACE(strOutput + " mode " + std::to_string(nMode));
                CZOQSession input(strInput.c_str());
                // The input is already in the middle of its data when the output is tried, so
                // damage to its position or content would show in the remaining blocks.
                const auto first = input.Next();
                std::vector<std::vector<float>> blocks{{first.begin(), first.end()}};
                try {
                    CZOQSession output(Mode(nMode, strOutput, 8000));
                    ADD_FAILURE() << "an output onto the input opened";
                } catch (const CZOQSessionError& error) {
                    EXPECT_EQ(CZOQSessionError::Refused, error.Kind());
                    EXPECT_EQ(strOutput, error.File());
                    // The cause names the input by the path it was opened with, while File() gives
                    // the path asked for as output, which may be a link.
                    EXPECT_EQ("the same file as the input " + strInput, error.Cause());
                }
                for (auto block = input.Next(); block; block = input.Next())
                    blocks.emplace_back(block.begin(), block.end());
                EXPECT_EQ(expected, AllBits(blocks));
                EXPECT_EQ(before, zoqtest::ReadBytes(strInput));
            }
        }
        // Closed, the input is no longer read.
        CZOQSession(Mode(MODE_FILE_OUTPUT, strHardLink, 8000)).Close();
    }
}

// File output takes the place of a file of its name only when its run
// succeeds: Close puts it there; Abandon, or the session left by an
// exception, leaves the old file as it was and nothing of its own.
TEST_F(Session, FileOutputReplacesAFileOnlyWhenItsRunSucceeds)
{
    const std::string strOut = m_dir.File("out.wav");
    // The old file has 80 samples of 3 and the new run writes 160 samples of 5, so both size and
    // content tell which one is there.
    const std::vector<uint8_t> old = zoqtest::MakeWave16(8000, std::vector<int16_t>(80, 3));
    const std::vector<float> block(160, 5.0f);
    const struct {
        const char* pszName;
        std::function<void(CZOQSession&)> end;
        bool bReplaced;
    } cases[] = {
        {"closed", [](CZOQSession& session) { session.Close(); }, true},
        {"abandoned", [](CZOQSession& session) { session.Abandon(); }, false},
        {"left by an exception", [](CZOQSession&) { throw std::runtime_error("the caller failed"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Written anew for each case, because the closed case replaces it.
        zoqtest::WriteBytes(strOut, old);
        try {
            CZOQSession session(Mode(MODE_FILE_OUTPUT, strOut, 8000));
            session.Write(block.data(), 160);
            // The third case throws from here, so its session is destroyed while the exception
            // unwinds. That must count as a failed run, unlike leaving the scope normally.
            c.end(session);
        } catch (const std::runtime_error&) {
        }
        const std::vector<uint8_t> file = zoqtest::ReadBytes(strOut);
        if (c.bReplaced) {
            // 46 bytes of header and 160 samples of two bytes.
            ASSERT_EQ(46u + 320u, file.size());
            EXPECT_EQ(Bytes(std::vector<int16_t>(160, 5)), std::vector<uint8_t>(file.begin() + 46, file.end()));
        } else {
            EXPECT_EQ(old, file);
        }
        // No entry whose name starts with a dot may stay behind, whichever way the run ended.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            EXPECT_NE('.', entry.path().filename().string()[0]) << entry.path();
    }
}

// A child of fork() never uses or closes the sessions it inherits: their
// destructors there leave the parent's recording and reading alone, a call
// is refused, and the child opens sessions of its own at once. The parent
// goes on undisturbed.
TEST_F(Session, AForkedChildLeavesTheParentsSessionsAloneAndReadsAtOnce)
{
    const std::string strOut = m_dir.File("out.wav");
    const auto expected = AllBits(ReferenceBlocks(Bytes(m_samples), 320));
    // Held by pointer, so that the child can run the destructors at a chosen moment and then go on
    // to open a session of its own.
    auto pReading = std::make_unique<CZOQSession>(m_strWave.c_str());
    auto pWriting = std::make_unique<CZOQSession>(Mode(MODE_FILE_OUTPUT, strOut, 8000));
    const auto first = pReading->Next();
    std::vector<std::vector<float>> blocks{{first.begin(), first.end()}};
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        bool bRefused = false;
        try {
            // The child must get the refusal as an exception of kind Refused, not a block from the
            // parent's run.
            pReading->Next();
        } catch (const CZOQSessionError& error) {
            bRefused = error.Kind() == CZOQSessionError::Refused;
        }
        pReading.reset();
        pWriting.reset();
        CZOQSession own(m_strWave.c_str());
        const bool bExact = AllBits(Drain(own)) == expected;
        // _exit ends the child without running the fixture's destructors or the test program's
        // exit code, which belong to the parent. The result travels in the exit status.
        _exit(bRefused && bExact ? 0 : 1);
    }
    int nStatus = -1;
    // The parent goes on only after the child has ended, so anything the child did to the shared
    // files would show in the checks below.
    ASSERT_EQ(child, waitpid(child, &nStatus, 0));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    pWriting->Write(first.begin(), first.size());
    for (auto block = pReading->Next(); block; block = pReading->Next()) {
        blocks.emplace_back(block.begin(), block.end());
        pWriting->Write(block.begin(), block.size());
    }
    pWriting->Close();
    EXPECT_EQ(expected, AllBits(blocks));
    // Whole blocks are written, padding included: 7 * 160 = 1120 samples, not the 1000 of the
    // input.
    EXPECT_EQ(blocks.size() * 160, WrittenSamples(strOut).size());
}

// The card after a fork: a child whose parent has used the card opens a
// card session of its own, with its watch timer, and stops it.
TEST_F(Session, AForkedChildOpensTheCard)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer does not follow threads started after a fork";
#endif
    vcard::SetInputSamples(m_samples);
    {
        // The parent uses the card and closes it again before the fork, so the child starts from a
        // library whose card side has already been running.
        CZOQSession live(Mode(MODE_WAVE_INPUT, ""));
        ASSERT_TRUE(live.Next());
    }
    // This session stays open across the fork. The parent reads its remaining 6 of 7 blocks at the
    // end.
    auto pFile = std::make_unique<CZOQSession>(m_strWave.c_str());
    ASSERT_TRUE(pFile->Next());
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        bool bRead = false;
        try {
            CZOQSession live(Mode(MODE_WAVE_INPUT, ""));
            bRead = live.Next() && live.Next();
            live.Stop();
            // After Stop the rest is drained, since the kind of the end is asked for once the run
            // is over.
            while (live.Next()) {
            }
            bRead = bRead && live.End().GetKind() == CZOQSessionEnd::Stopped;
        } catch (const CZOQSessionError&) {
        }
        _exit(bRead ? 0 : 1);
    }
    int nStatus = -1;
    ASSERT_EQ(child, waitpid(child, &nStatus, 0));
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    EXPECT_EQ(6u, Drain(*pFile).size());
}

TEST_F(Session, ASessionDestroyedOnAnotherThreadIsClosedByItsOwnThread)
{
    auto pFirst = std::make_unique<CZOQSession>(m_strWave.c_str());
    // The destructor runs on a thread that does not own the run, so the closing is left to the
    // owner, which does it while it pumps messages on the next line.
    std::thread([&] { pFirst.reset(); }).join();
    zoqtest::PumpMessages();
    EXPECT_EQ(7u, Drain(*std::make_unique<CZOQSession>(m_strWave.c_str())).size());
}

TEST_F(Session, LiveInputAndRecordingGiveTheCardsBlocks)
{
    vcard::SetInputSamples(m_samples);
    const std::string strTake = m_dir.File("take.wav");
    for (UINT nMode : {MODE_WAVE_INPUT, MODE_WAVE_INPUT_RECORD}) {
        SCOPED_TRACE(nMode);
        CZOQSession session(Mode(nMode, nMode == MODE_WAVE_INPUT ? "" : strTake));
        EXPECT_EQ(8000u, session.SampleRate());
        std::vector<std::vector<float>> blocks;
        // Six blocks use 960 of the card's 1000 samples, so the expected blocks can be taken from
        // the start of m_samples.
        for (int i = 0; i < 6; ++i) {
            auto block = session.Next();
            ASSERT_TRUE(block);
            blocks.emplace_back(block.begin(), block.end());
            // The recording holds what Write is given; blocks that Next returns are not stored by
            // themselves. Six written blocks give the 960 samples checked at the end.
            if (nMode == MODE_WAVE_INPUT_RECORD)
                session.Write(block.begin(), block.size());
        }
        EXPECT_TRUE(session.Started());
        session.Stop();
        // Takes whatever is still delivered after the stop, so that the end is reached before its
        // kind is checked. These blocks are not written.
        Drain(session);
        EXPECT_EQ(CZOQSessionEnd::Stopped, session.End().GetKind());
        session.Close();
        const std::vector<int16_t> first(m_samples.begin(), m_samples.begin() + 960);
        EXPECT_EQ(AllBits(ReferenceBlocks(Bytes(first), 320)), AllBits(blocks));
    }
    EXPECT_EQ(960u, WrittenSamples(strTake).size());
}

// A sound-card run left open by a thread that has ended, or handed over to
// one that ends before it pumps again, is released by the next session that
// needs the card: the card closed, the recording a complete file.
TEST_F(Session, ACardRunOfAThreadThatEndedIsReleasedByTheNextSession)
{
    vcard::SetInputSamples(m_samples);
    const std::string strLeft = m_dir.File("left.wav");
    // In the first pass the thread ends while pLeft still holds the session. In the second, this
    // thread destroys the session while its owner is alive but only sleeping, so nobody pumps the
    // closing.
    for (bool bHandedOver : {false, true}) {
        SCOPED_TRACE(bHandedOver ? "handed over" : "left open");
        std::unique_ptr<CZOQSession> pLeft;
        std::atomic<int> nStep{0};  // 1: the owner wrote its blocks; 2: it may end
        std::thread owner([&] {
            pLeft = std::make_unique<CZOQSession>(Mode(MODE_WAVE_INPUT_RECORD, strLeft));
            for (int i = 0; i < 3; ++i) {
                auto block = pLeft->Next();
                if (block)
                    pLeft->Write(block.begin(), block.size());
            }
            nStep = 1;
            while (bHandedOver && nStep != 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        // Step 1 says that the owner has finished with pLeft, so the two threads never touch it at
        // the same time.
        if (bHandedOver) {
            while (nStep != 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pLeft.reset();  // the owner lives, and never pumps again
            nStep = 2;
        }
        // From here on the owning thread is gone and cannot close the run itself, so the next card
        // session has to.
        owner.join();
        for (UINT nMode : {MODE_WAVE_INPUT_RECORD, MODE_WAVE_INPUT}) {
            CZOQSession again(Mode(nMode, nMode == MODE_WAVE_INPUT ? "" : m_dir.File("again.wav")));
            auto block = again.Next();
            ASSERT_TRUE(block);
            if (nMode == MODE_WAVE_INPUT_RECORD)
                again.Write(block.begin(), block.size());
            again.Close();
            // Three blocks of 160 samples were written before the thread ended, and the file must
            // be complete with them as soon as another card session has run.
            EXPECT_EQ(480u, WrittenSamples(strLeft).size());
        }
        EXPECT_EQ(160u, WrittenSamples(m_dir.File("again.wav")).size());
        pLeft.reset();  // from this thread, after its release
    }
    EXPECT_EQ(7u, Drain(*std::make_unique<CZOQSession>(m_strWave.c_str())).size());
}

TEST_F(Session, ACardRunHandedOverToItsLiveThreadIsClosedBeforeThatThreadsNextSession)
{
    vcard::SetInputSamples(m_samples);
    std::unique_ptr<CZOQSession> pFirst;
    std::atomic<int> nStep{0};
    size_t nBlocks = 0;
    std::thread owner([&] {
        pFirst = std::make_unique<CZOQSession>(Mode(MODE_WAVE_INPUT, ""));
        if (!pFirst->Next())
            return;
        nStep = 1;
        while (nStep != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A card session opened on a thread that still holds one is refused as busy. This one can
        // open only if the run handed back by the other thread is closed first.
        CZOQSession second(Mode(MODE_WAVE_INPUT, ""));
        for (int i = 0; i < 3 && second.Next(); ++i)
            ++nBlocks;
    });
    while (nStep != 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The owner is asleep and cannot react yet. nStep is set only after the reset, so the handover
    // is complete before the owner opens its second session.
    pFirst.reset();
    nStep = 2;
    owner.join();
    EXPECT_EQ(3u, nBlocks);
}

TEST_F(Session, ACardThatFailsForGoodThrowsWithTheDriversText)
{
    vcard::SetPace(vcard::Pace::Realtime);
    CZOQSession session(Mode(MODE_WAVE_INPUT, ""));
    ASSERT_TRUE(session.Next());
    vcard::FailForGood();
    try {
        // Blocks delivered before the failure may still come out, so the loop runs until the
        // exception.
        while (session.Next()) {
        }
        FAIL() << "a failed card ended quietly";
    } catch (const CZOQSessionError& error) {
        EXPECT_EQ(CZOQSessionEnd::CardFailed, error.End().GetKind());
        EXPECT_FALSE(error.Cause().empty());
        // The cause passed to the caller is the driver's own text, taken over unchanged.
        EXPECT_EQ(error.End().DriverText(), error.Cause());
    }
    EXPECT_EQ(CZOQSessionEnd::CardFailed, session.End().GetKind());
}

// The card is one per process: a second card session on its thread is
// refused with what holds it; file sessions and queries open beside it.
TEST_F(Session, TheCardServesOneSessionAndFilesAreReadBesideIt)
{
    vcard::SetInputSamples(m_samples);
    const std::string strTake = m_dir.File("take.wav");
    const std::string strAdvice = ": close it before opening another sound-card session";
    const struct {
        CZOQSession::Settings settings;
        std::string strHolder;
    } cases[] = {{Mode(MODE_WAVE_INPUT, ""), "live input"},
                 {Mode(MODE_WAVE_INPUT_RECORD, strTake), "the recording into " + strTake},
                 {Mode(MODE_FILE_PLAYBACK, m_strWave), "the playback of " + m_strWave}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strHolder);
        CZOQSession card(c.settings);
        ASSERT_TRUE(card.Next());
        // Both kinds are refused by whichever holder, and the message names the holder and not the
        // session that was refused.
        for (UINT nMode : {MODE_WAVE_INPUT, MODE_FILE_PLAYBACK}) {
            try {
                CZOQSession second(Mode(nMode, nMode == MODE_WAVE_INPUT ? "" : m_strWave));
                ADD_FAILURE() << "mode " << nMode << " opened beside a card session";
            } catch (const CZOQSessionError& error) {
                EXPECT_EQ("the library's one sound card is held on this thread by " + c.strHolder + strAdvice,
                          error.Cause());
                EXPECT_EQ(CZOQSessionError::Busy, error.Kind());
            }
        }
        CZOQSession file(m_strWave.c_str());
        EXPECT_EQ(AllBits(ReferenceBlocks(Bytes(m_samples), 320)), AllBits(Drain(file)));
        CZOQSession(Mode(MODE_FILE_OUTPUT, m_dir.File("beside.wav"), 8000)).Close();
        EXPECT_EQ(8000u, CZOQSession::QueryFile(m_strWave).dwSampleRate);
        // Neither the refusals nor the file sessions beside it may have disturbed the run that
        // holds the card.
        EXPECT_TRUE(card.Next());
    }
}

TEST_F(Session, ACardSessionOnAnotherThreadWaitsUntilTheFirstCloses)
{
    vcard::SetInputSamples(m_samples);
    auto pFirst = std::make_unique<CZOQSession>(Mode(MODE_WAVE_INPUT, ""));
    ASSERT_TRUE(pFirst->Next());
    std::atomic<bool> bOpened{false};
    std::thread second([&] {
        // On another thread the constructor waits for the card, whereas on the holder's own thread
        // it throws, since waiting there could never end.
        CZOQSession session(Mode(MODE_WAVE_INPUT, ""));
        bOpened = true;
        EXPECT_TRUE(session.Next());
    });
    // Gives the second thread time to open wrongly. If it is slow to start, the check below still
    // passes, so the pause cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bOpened);
    EXPECT_TRUE(pFirst->Next());
    // Destroying the first session frees the card; without this the join below would wait for a
    // constructor that cannot return.
    pFirst.reset();
    second.join();
    EXPECT_TRUE(bOpened);
}

TEST_F(Session, PlaybackGivesEachBlockAfterItPlayedAndEndsAtTheEndOfData)
{
    vcard::KeepOutput(true);
    CZOQSession session(Mode(MODE_FILE_PLAYBACK, m_strWave));
    EXPECT_EQ(AllBits(ReferenceBlocks(Bytes(m_samples), 320)), AllBits(Drain(session)));
    EXPECT_EQ(CZOQSessionEnd::EndOfData, session.End().GetKind());
    std::vector<int16_t> played = vcard::OutputSamples();
    // The card may have played more than the file holds, because the last block is filled up, so
    // only the first 1000 samples are compared. They equal the file's own samples: the removed
    // mean affects the delivered blocks, not the sound.
    ASSERT_GE(played.size(), m_samples.size());
    played.resize(m_samples.size());
    EXPECT_EQ(m_samples, played);
}

// A program on the session opens the card at the rates zoqain and Python
// take; the component driven through its messages keeps its three, and the
// setting decides for both.
TEST_F(Session, TheCardModesTakeTheWideSetUnlessTheSettingSaysOtherwise)
{
    vcard::SetInputSamples(Voice(4000));
    const std::string strWave16k = m_dir.File("voice16k.wav");
    zoqtest::WriteBytes(strWave16k, zoqtest::MakeWave16(16000, m_samples));
    const struct {
        UINT nMode;
        std::string strFile;
    } cases[] = {{MODE_WAVE_INPUT, ""},
                 {MODE_WAVE_INPUT_RECORD, m_dir.File("take.wav")},
                 {MODE_FILE_PLAYBACK, strWave16k}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nMode);
        {
            // Playback passes 0 because its rate comes from the file, which was written at 16000
            // Hz. 20 ms at that rate are the 320 samples expected below.
            CZOQSession session(Mode(c.nMode, c.strFile, c.nMode == MODE_FILE_PLAYBACK ? 0 : 16000));
            EXPECT_EQ(16000u, session.SampleRate());
            auto block = session.Next();
            ASSERT_TRUE(block);
            EXPECT_EQ(320u, block.size());
        }
        // The variable is changed within the running process and must count for the next session
        // opened, not only at program start.
        setenv("ZOQAIN_WAVE_RATES", "8000", 1);
        try {
            CZOQSession session(Mode(c.nMode, c.strFile, c.nMode == MODE_FILE_PLAYBACK ? 0 : 16000));
            ADD_FAILURE() << "16000 Hz opened beside ZOQAIN_WAVE_RATES=8000";
        } catch (const CZOQSessionError& error) {
            EXPECT_NE(std::string::npos,
                      std::string(error.what()).find("16000 Hz is not in ZOQAIN_WAVE_RATES (8000 Hz)"))
                << error.what();
        }
        // Removed before the next case, whose first session needs 16000 Hz to be allowed.
        unsetenv("ZOQAIN_WAVE_RATES");
    }

    Rig rig;
    // The same rate that a session takes is refused by the component itself when the setting is
    // absent, while 22050 Hz, one of its three, opens.
    EXPECT_FALSE(rig.input.Open(16000, 20, MODE_WAVE_INPUT));
    EXPECT_NE(std::string::npos, rig.Error().find("Invalid sample rate.")) << rig.Error();
    EXPECT_TRUE(rig.input.Open(22050, 20, MODE_WAVE_INPUT)) << rig.Error();
    rig.input.Close();
}

TEST_F(Session, BlockSamplesForIsOpensArithmetic)
{
    // 11025 Hz for 20 ms is 220.5 samples and gives 220. 100 Hz for 1 ms is a tenth of a sample
    // and gives 0 as a plain result, where Open would throw.
    EXPECT_EQ(160, CZOQSession::BlockSamplesFor(8000, 20));
    EXPECT_EQ(220, CZOQSession::BlockSamplesFor(11025, 20));
    EXPECT_EQ(0, CZOQSession::BlockSamplesFor(100, 1));
}

}  // namespace
