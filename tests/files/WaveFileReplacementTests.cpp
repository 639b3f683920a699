// What a recording does to the file its path names: nothing until its first
// sample, then it takes that file's place by rename, also through links and
// on a full disk; every step that puts it there can fail without losing the
// old file or leaving a file behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <filesystem>
#include <string>

#include "files/WaveFile.h"
#include "support/TestSupport.h"
#include "win/FaultInjection.h"
#include "win/Mmio.h"

using zoqtest::FolderNames;
using zoqtest::MakeWave;
using zoqtest::TempDir;

namespace fs = std::filesystem;

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<std::string> Names;

const Bytes kOld = {'o', 'l', 'd', '!'};
const Bytes kSamples = {1, 2, 3, 4};

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class WaveFileReplacement : public ::testing::Test {
protected:
    void TearDown() override { zoq::fault::Reset(); }
    TempDir m_dir;
};

}  // namespace

// The old file (or nothing) stays at the path until the first sample, the new
// one grows beside it; then the path holds the recording, with the old
// file's mode, and a link stays a link to the file it named.
TEST_F(WaveFileReplacement, TheFileItNamesIsReplacedOnlyByTheFirstSample)
{
    enum Kind { none, regular, link, dangling };
    struct Case {
        const char* name;
        Kind kind;
        const char* target;  // where the recording ends
    };
    const Case cases[] = {
        {"no file", none, "out.wav"},
        {"a regular file of mode 0640", regular, "out.wav"},
        {"a link to a regular file", link, "target.wav"},
        {"a link to no file", dangling, "target.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("out.wav");
        const std::string target = dir.File(c.target);
        if (c.kind == regular || c.kind == link) {
            zoqtest::WriteBytes(target, kOld);
            ASSERT_EQ(0, chmod(target.c_str(), 0640));
        }
        if (c.kind == link || c.kind == dangling) {
            ASSERT_EQ(0, symlink("target.wav", path.c_str()));
        }
        const Names before = FolderNames(dir.Path());
        const Bytes old = zoqtest::ReadBytes(target);

        CWaveFile wf;
        ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
        EXPECT_EQ(old, zoqtest::ReadBytes(target));
        EXPECT_EQ(before.size() + 1, FolderNames(dir.Path()).size()) << "the new file beside the old";
        ASSERT_EQ(1, wf.WriteDataBytes("\1", 1));
        EXPECT_EQ(old, zoqtest::ReadBytes(target)) << "half a sample replaces nothing";
        ASSERT_EQ(3, wf.WriteDataBytes("\2\3\4", 3));
        EXPECT_EQ(MakeWave(8000, 1, 16, kSamples, 18), zoqtest::ReadBytes(target)) << "in place, with its sizes";
        EXPECT_TRUE(wf.Close());

        EXPECT_EQ(MakeWave(8000, 1, 16, kSamples, 18), zoqtest::ReadBytes(target));
        EXPECT_EQ(c.kind == link || c.kind == dangling, IsLink(path));
        if (c.kind == regular || c.kind == link) {
            EXPECT_EQ(0640u, ModeOf(target));
        }
        Names after = before;
        if (c.kind == none || c.kind == dangling)
            after.push_back(c.target);
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, FolderNames(dir.Path())) << "nothing left beside it";
    }
}

// A device is written in place, as before: it stays a device.
TEST_F(WaveFileReplacement, ADeviceIsWrittenInPlace)
{
    CWaveFile wf;
    ASSERT_TRUE(wf.OpenWrite("/dev/null", 8000, 2));
    EXPECT_EQ(4, wf.WriteDataBytes("abcd", 4));
    EXPECT_TRUE(wf.Close());
    struct stat st;
    ASSERT_EQ(0, stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Each step that creates, syncs or renames the new file fails in turn: the
// old file stays whole, nothing is left beside it, and the cause is the
// system's. Only the folder's sync comes after the rename: the path then
// holds the recording so far, with its sizes.
TEST_F(WaveFileReplacement, EveryFailedStepKeepsTheOldFileAndLeavesNothingBehind)
{
    struct Case {
        const char* call;
        unsigned nth;
        bool bOpenFails;
        bool bReplaced;
    };
    // The open writes the format by the first mmioWrite; the sample is the second.
    const Case cases[] = {
        {"mmioOpen.create", 1, true, false},
        {"mmioWrite", 2, false, false},
        {"mmioFlush", 1, false, false},
        {"mmioCommit", 1, false, false},
        {"mmioCommit.fdatasync", 1, false, false},
        {"mmioCommit.rename", 1, false, false},
        {"mmioCommit.fsync", 1, false, true},
    };
    const std::string path = m_dir.File("out.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        zoqtest::WriteBytes(path, kOld);
        CWaveFile wf;
        zoq::fault::Arm(c.call, c.nth, ENOSPC);
        const BOOL bOpened = wf.OpenWrite(path.c_str(), 8000, 2);
        EXPECT_EQ(!c.bOpenFails, bOpened);
        if (bOpened) {
            EXPECT_EQ(-1, wf.WriteDataBytes("\1\2\3\4", 4));
        }
        EXPECT_NE(0, mmioGetLastError());
        zoq::fault::Reset();
        EXPECT_EQ(c.bOpenFails, wf.Close());
        EXPECT_EQ(c.bReplaced ? MakeWave(8000, 1, 16, kSamples, 18) : kOld, zoqtest::ReadBytes(path));
        EXPECT_EQ(Names{"out.wav"}, FolderNames(m_dir.Path()));
    }
}

// A full disk: the old file stays, nothing is left, and the cause is named.
TEST_F(WaveFileReplacement, AFullDiskKeepsTheOldFile)
{
    zoqtest::SmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "a small filesystem needs root";
    const std::string path = disk.File("out.wav");
    zoqtest::WriteBytes(path, kOld);
    disk.Fill();
    // The folder may have no room for the new file's name, or the file none
    // for its first bytes.
    CWaveFile wf;
    if (wf.OpenWrite(path.c_str(), 8000, 2)) {
        EXPECT_EQ(-1, wf.WriteDataBytes("\1\2\3\4", 4));
        EXPECT_FALSE(wf.Close());
    }
    EXPECT_EQ(ENOSPC, mmioGetLastError());
    EXPECT_EQ(kOld, zoqtest::ReadBytes(path));
    EXPECT_EQ((Names{"filler", "out.wav"}), FolderNames(disk.Path()));
}

// A file its user may not write is refused, not replaced.
TEST_F(WaveFileReplacement, AFileThatMayNotBeWrittenIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const std::string path = m_dir.File("locked.wav");
    zoqtest::WriteBytes(path, kOld);
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    CWaveFile wf;
    EXPECT_FALSE(wf.OpenWrite(path.c_str(), 8000, 2));
    EXPECT_EQ(EACCES, mmioGetLastError());
    EXPECT_EQ(kOld, zoqtest::ReadBytes(path));
}

// The 2 GiB a position reaches: the write that would pass it is refused
// whole, the recording stays open and whole, and Close loses nothing.
TEST_F(WaveFileReplacement, TheSizeLimitEndsARecordingWhole)
{
    const std::string path = m_dir.File("long.wav");
    CWaveFile wf;
    ASSERT_TRUE(wf.OpenWrite(path.c_str(), 8000, 2));
    ASSERT_EQ(4, wf.WriteDataBytes("\1\2\3\4", 4));
    zoq::fault::Arm("mmioWrite", 1, EOVERFLOW);
    EXPECT_EQ(-1, wf.WriteDataBytes("\5\6", 2));
    EXPECT_EQ(EOVERFLOW, mmioGetLastError());
    EXPECT_TRUE(wf.Close());
    EXPECT_EQ(MakeWave(8000, 1, 16, kSamples, 18), zoqtest::ReadBytes(path));
}

// A loop of links names no file: it is refused as its open would be, and
// the links stay.
// A file made whole (OpenWriteWhole) is written in large pieces beside the
// old one, which stays until a close completes it; a piece the disk refuses
// past the first of them ends the file, and the old one stays.
TEST_F(WaveFileReplacement, AFileMadeWholeTakesThePlaceOnlyAtItsClose)
{
    Bytes samples(2000000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(i * 7 + i / 509);
    const std::string path = m_dir.File("out.wav");
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*pfnSaved)(int) = signal(SIGXFSZ, SIG_IGN);
    for (const bool bLimited : {false, true}) {
        SCOPED_TRACE(bLimited);
        zoqtest::WriteBytes(path, kOld);
        CWaveFile wf;
        ASSERT_TRUE(wf.OpenWriteWhole(path.c_str(), 8000, 2));
        struct rlimit limit = saved;
        limit.rlim_cur = 700000;
        if (bLimited) {
            ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
        }
        size_t nAt = 0;
        for (; nAt < samples.size(); nAt += 4000) {
            if (wf.WriteDataBytes(reinterpret_cast<const char*>(&samples[nAt]), 4000) != 4000)
                break;
            if (nAt == 1200000) {
                EXPECT_EQ(kOld, zoqtest::ReadBytes(path)) << "in place before the close";
            }
        }
        const int nError = mmioGetLastError();
        const BOOL bClosed = wf.Close();
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
        if (bLimited) {
            EXPECT_LT(nAt, samples.size());
            EXPECT_EQ(EFBIG, nError);
            EXPECT_FALSE(bClosed);
            EXPECT_EQ(kOld, zoqtest::ReadBytes(path));
        } else {
            EXPECT_TRUE(bClosed);
            EXPECT_EQ(MakeWave(8000, 1, 16, samples, 18), zoqtest::ReadBytes(path));
        }
        EXPECT_EQ(Names{"out.wav"}, FolderNames(m_dir.Path()));
    }
    signal(SIGXFSZ, pfnSaved);
}

TEST_F(WaveFileReplacement, ALoopOfLinksIsRefused)
{
    const std::string a = m_dir.File("a.wav"), b = m_dir.File("b.wav");
    ASSERT_EQ(0, symlink("b.wav", a.c_str()));
    ASSERT_EQ(0, symlink("a.wav", b.c_str()));
    CWaveFile wf;
    EXPECT_FALSE(wf.OpenWrite(a.c_str(), 8000, 2));
    EXPECT_EQ(ELOOP, mmioGetLastError());
    EXPECT_TRUE(IsLink(a));
    EXPECT_TRUE(IsLink(b));
    EXPECT_EQ((Names{"a.wav", "b.wav"}), FolderNames(m_dir.Path()));
}
