// The TIMIT reader: the corpus header read by position, block reads from the
// header size on, and malformed headers that must never crash nor show the
// values of an earlier file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "files/TimitFile.h"
#include "files/WaveFile.h"
#include "support/TestSupport.h"

using zoqtest::OpenedFile;
using zoqtest::OpenForReading;
using zoqtest::TempDir;

namespace {

// Files and blocks are held as byte vectors, so that a failed comparison shows the bytes and two
// blocks compare whole. The tests build a file from a header text and counted samples, write it
// through the fixture, open it with a CTimitFile and compare the blocks read.
typedef std::vector<uint8_t> Bytes;

// The header of utterance aks0_sa1 as the corpus has it, fields in its order.
std::string CorpusHeaderText(const std::string& id = "NIST_1A", const std::string& size = "1024",
                             const std::string& extra = "")
{
    return id + "\n   " + size + "\n" + zoqtest::kTimitCorpusFields + extra + "end_head\n";
}

// The text padded with blanks and line feeds to nSize bytes, then the samples.
Bytes TimitFile(const std::string& text, const Bytes& samples, size_t nSize = 1024)
{
    Bytes out(text.begin(), text.end());
    while (out.size() < nSize)
        out.push_back(out.size() % 64 == 63 ? '\n' : ' ');
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// The bytes run 5, 18, 31 and so on, and repeat only after 256 because 13 is odd. A block read
// from the wrong place therefore differs, unless it is off by a multiple of 256.
Bytes Counting(size_t n)
{
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i * 13 + 5);
    return out;
}

// A file with a value in every field that no header in these tests shares,
// read first so that any leak of it shows.
const char* kOtherHeader = "NIST_1A_mic\n3072\n"
                           "database_id -s5 OTHER\ndatabase_version -s3 9.9\nutterance_id -s3 zzz\n"
                           "channel_count -i 3\nsample_count -i 5000\nsample_rate -i 8000\nsample_min -i -3\n"
                           "sample_max -i 3\nsample_n_bytes -i 4\nsample_byte_format -s2 10\nsample_sig_bits -i 8\n"
                           "microphone -s9 other-mic\nend_head\n";

// This works only while the other file's values are neither 0, empty nor used by a header under
// test. A field that was cleared passes, one left over fails. A new test header with, say, a rate
// of 8000 would fail without any leak.
void ExpectNothingOf(const TIMITHEADER& h, const TIMITHEADER& other)
{
    EXPECT_STRNE(other.strHeaderId, h.strHeaderId);
    EXPECT_NE(other.lHeaderSize, h.lHeaderSize);
    EXPECT_STRNE(other.strDatabaseId, h.strDatabaseId);
    EXPECT_STRNE(other.strDatabaseVersion, h.strDatabaseVersion);
    EXPECT_STRNE(other.strUtteranceId, h.strUtteranceId);
    EXPECT_NE(other.lChannelCount, h.lChannelCount);
    EXPECT_NE(other.lSampleCount, h.lSampleCount);
    EXPECT_NE(other.lSampleRate, h.lSampleRate);
    EXPECT_NE(other.lSampleMin, h.lSampleMin);
    EXPECT_NE(other.lSampleMax, h.lSampleMax);
    EXPECT_NE(other.lBytesPerSample, h.lBytesPerSample);
    EXPECT_STRNE(other.strByteFormat, h.strByteFormat);
    EXPECT_NE(other.lSigBits, h.lSigBits);
    EXPECT_STRNE(other.strMicrophone, h.strMicrophone);
}

// The test framework builds a new fixture for each test, so each has its own directory and file
// names may be used again. Writing a name twice within a test replaces the file.
class TimitFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        std::string path = m_dir.File(name);
        zoqtest::WriteBytes(path, bytes);
        return path;
    }
    TempDir m_dir;
};

}  // namespace

TEST_F(TimitFileTest, CorpusHeaderGivesItsFieldsAndSamplesFromItsSize)
{
    // The file holds 4000 bytes, far fewer than the 63488 samples that its header states. The
    // count given on opening is the header's, while the reads below end where the file does.
    const Bytes samples = Counting(4000);
    const std::string path = Write("aks0_sa1.wav", TimitFile(CorpusHeaderText(), samples));
    CTimitFile tf;
    OpenedFile o = OpenForReading(tf, path);
    ASSERT_TRUE(o.bOpened);
    EXPECT_EQ(16000u, o.dwRate);
    EXPECT_EQ(2u, o.dwBytesPerSample);
    EXPECT_EQ(63488u, o.dwSamples);
    const TIMITHEADER& h = tf.GetHeader();
    EXPECT_STREQ("NIST_1A", h.strHeaderId);
    EXPECT_EQ(1024, h.lHeaderSize);
    EXPECT_STREQ("TIMIT", h.strDatabaseId);
    EXPECT_STREQ("1.0", h.strDatabaseVersion);
    EXPECT_STREQ("aks0_sa1", h.strUtteranceId);
    EXPECT_EQ(1, h.lChannelCount);
    EXPECT_EQ(-6967, h.lSampleMin);
    EXPECT_EQ(7710, h.lSampleMax);
    EXPECT_STREQ("01", h.strByteFormat);
    EXPECT_EQ(16, h.lSigBits);
    EXPECT_STREQ("(unknown)", h.strMicrophone);

    // Opening a reader that is already open is refused and must not disturb it: the next block
    // still starts at the first sample.
    EXPECT_FALSE(OpenForReading(tf, path).bOpened);
    char buffer[1000];
    EXPECT_EQ(1000, tf.ReadDataBytes(buffer, 1000));
    EXPECT_EQ(Bytes(samples.begin(), samples.begin() + 1000), Bytes(buffer, buffer + 1000));
    EXPECT_EQ(1000, tf.ReadDataBytes(buffer, 1000));
    EXPECT_EQ(Bytes(samples.begin() + 1000, samples.begin() + 2000), Bytes(buffer, buffer + 1000));
    // The short tail gives what the file holds, and then nothing.
    char tail[3000];
    // 2000 of the 4000 bytes are left, so asking for one more gives 2000. The read after that
    // gives -1, the same value as for an error, and ReadFailed is what tells the end of the data
    // from a failure.
    EXPECT_EQ(2000, tf.ReadDataBytes(tail, 2001));
    EXPECT_EQ(Bytes(samples.begin() + 2000, samples.end()), Bytes(tail, tail + 2000));
    EXPECT_EQ(-1, tf.ReadDataBytes(tail, 2));
    EXPECT_FALSE(tf.ReadFailed());
    EXPECT_TRUE(tf.Close());
    // A closed reader gives -1 and does not go on from its old position.
    EXPECT_EQ(-1, tf.ReadDataBytes(buffer, 2));
}

// No file is held between blocks: a change to the file shows in the next
// block, and a file that went away fails the read without closing the
// reader.
TEST_F(TimitFileTest, EachBlockOpensTheFileAfresh)
{
    const Bytes samples = Counting(400);
    const std::string path = Write("live.sph", TimitFile(CorpusHeaderText(), samples));
    CTimitFile tf;
    ASSERT_TRUE(OpenForReading(tf, path).bOpened);
    char block[100];
    ASSERT_EQ(100, tf.ReadDataBytes(block, 100));
    Bytes changed = samples;
    // Inverting changes every byte whatever its value, so a block kept from the earlier file could
    // not pass for the new one.
    for (uint8_t& b : changed)
        b = static_cast<uint8_t>(~b);
    Write("live.sph", TimitFile(CorpusHeaderText(), changed));
    ASSERT_EQ(100, tf.ReadDataBytes(block, 100));
    EXPECT_EQ(Bytes(changed.begin() + 100, changed.begin() + 200), Bytes(block, block + 100));
    // On Windows a file that is held open without delete sharing cannot be removed, so the 0 here
    // also speaks for no handle being kept between blocks.
    ASSERT_EQ(0, remove(path.c_str()));
    EXPECT_EQ(-1, tf.ReadDataBytes(block, 100));
    Write("live.sph", TimitFile(CorpusHeaderText(), samples));
    // The failed read must not move the position: after bytes 0 to 99 and 100 to 199, this block
    // is 200 to 299, not 300 to 399.
    ASSERT_EQ(100, tf.ReadDataBytes(block, 100));
    EXPECT_EQ(Bytes(samples.begin() + 200, samples.begin() + 300), Bytes(block, block + 100));
    tf.Close();
}

// The same samples give the same blocks from a TIMIT and from a WAVE file.
TEST_F(TimitFileTest, BlocksMatchThoseOfTheSameSamplesInAWaveFile)
{
    // The 3200 bytes make exactly ten blocks of 320, which is 160 samples each, so neither reader
    // meets a short block.
    const Bytes samples = Counting(3200);
    const std::string timit = Write("s.sph", TimitFile(CorpusHeaderText(), samples));
    const std::string wave = Write("s.wav", zoqtest::MakeWave(16000, 1, 16, samples));
    CTimitFile tf;
    CWaveFile wf;
    ASSERT_TRUE(OpenForReading(tf, timit).bOpened);
    DWORD dwRate, dwBytes, dwSamples;
    ASSERT_TRUE(wf.OpenRead(wave.c_str(), &dwRate, &dwBytes, &dwSamples));
    EXPECT_EQ(16000u, dwRate);
    EXPECT_EQ(2u, dwBytes);
    for (int nBlock = 0; nBlock < 10; ++nBlock) {
        char a[320], b[320];
        ASSERT_EQ(320, tf.ReadDataBytes(a, 320));
        ASSERT_EQ(320, wf.ReadDataBytes(b, 320));
        EXPECT_EQ(Bytes(a, a + 320), Bytes(b, b + 320)) << nBlock;
    }
    wf.Close();
    tf.Close();
}

// The reader goes by the order of tokens and not by lines or names, so layout may vary freely as
// long as the number of tokens before a field stays the same.
TEST_F(TimitFileTest, HeaderVariants)
{
    struct Case {
        const char* name;
        std::string text;
        const char* pszMicrophone;
        const char* pszUtterance;
        LONG lSampleRate;
    };
    // The comments and blank lines also stand before the id and the size, so the reader cannot
    // count on the first two lines of the file.
    const std::string commented =
        "// a TIMIT file\n\nNIST_1A\n1024   \n\n  database_id   -s5\tTIMIT  // corpus\n"
        "database_version -s3 1.0\n// the utterance\nutterance_id -s8 aks0_sa1\nchannel_count -i 1\n"
        "sample_count -i 63488\n\nsample_rate -i 16000\nsample_min -i -6967\nsample_max -i 7710\n"
        "sample_n_bytes -i 2\nsample_byte_format -s2 01\nsample_sig_bits -i 16\nend_head\n";
    // With every line feed of the header text turned into a blank, only the order of the tokens is
    // left to tell the fields apart.
    std::string oneLine = CorpusHeaderText();
    for (char& ch : oneLine)
        if (ch == '\n')
            ch = ' ';
    // The microphone is read only when the id is exactly "NIST_1A_mic"; otherwise it is
    // "(unknown)". In the last case "MIT" is taken for the next field's name, so the version
    // becomes "-s3", the utterance "-s8", and the rate "-i", which gives 0. The file still opens.
    const Case cases[] = {
        {"corpus order", CorpusHeaderText(), "(unknown)", "aks0_sa1", 16000},
        {"microphone field", CorpusHeaderText("NIST_1A_mic", "1024", "microphone -s7 Sennhei\n"), "Sennhei", "aks0_sa1",
         16000},
        {"microphone id differs in case", CorpusHeaderText("nist_1a_mic", "1024", "microphone -s7 Sennhei\n"),
         "(unknown)", "aks0_sa1", 16000},
        {"comments, blank lines and extra blanks", commented, "(unknown)", "aks0_sa1", 16000},
        {"no line ends at all", oneLine, "(unknown)", "aks0_sa1", 16000},
        // A value with a blank in it is two tokens: every later field slips.
        {"value with a blank",
         "NIST_1A\n1024\ndatabase_id -s6 TI MIT\ndatabase_version -s3 1.0\n"
         "utterance_id -s8 aks0_sa1\nchannel_count -i 1\nsample_count -i 63488\n"
         "sample_rate -i 16000\n",
         "(unknown)", "-s8", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("h.sph", TimitFile(c.text, Counting(8)));
        CTimitFile tf;
        ASSERT_TRUE(OpenForReading(tf, path).bOpened);
        EXPECT_STREQ(c.pszMicrophone, tf.GetHeader().strMicrophone);
        EXPECT_STREQ(c.pszUtterance, tf.GetHeader().strUtteranceId);
        EXPECT_EQ(c.lSampleRate, tf.GetHeader().lSampleRate);
        tf.Close();
    }
}

// Whatever the header holds, reading it never crashes and shows nothing of
// the file read before; a header whose size is not a positive multiple of
// 1024 (no number, none at all) or that holds a value not of its type is
// refused.
TEST_F(TimitFileTest, MalformedHeadersNeverShowAnotherFilesValues)
{
    const std::string other = Write("other.sph", TimitFile(kOtherHeader, Counting(64), 3072));
    // The other file is first read alone, down to its last field. If its values did not arrive, a
    // later check that none of them shows would prove nothing.
    CTimitFile reference;
    ASSERT_TRUE(OpenForReading(reference, other).bOpened);
    // This is a copy, so it does not change with the reader it came from.
    const TIMITHEADER otherHeader = reference.GetHeader();
    ASSERT_STREQ("other-mic", otherHeader.strMicrophone);

    struct Case {
        const char* name;
        Bytes file;
        bool bOpens;
        DWORD dwRate;
        bool bReads;  // a 2-byte read succeeds
    };
    const std::string full = CorpusHeaderText();
    // These bytes are the whole file, with no padding and no samples.
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    std::string noDigits = CorpusHeaderText("NIST_1A", "size");
    size_t nAt = noDigits.find("16000");
    // The new text is as long as the old, so no later byte moves and only the value differs.
    noDigits.replace(nAt, 5, "rate!");
    std::string badRate = CorpusHeaderText();
    // The value starts with digits, so a conversion that stops at the first letter would accept it
    // as 16.
    badRate.replace(badRate.find("16000"), 5, "16k00");
    // 2147483647 is one less than a multiple of 1024, so it fails that rule as well as being huge.
    // In the case of the header larger than its size, 1100 blanks push the end mark beyond byte
    // 1024. Size 2048 shows that larger multiples are accepted and that the samples are then taken
    // from byte 2048.
    const Case cases[] = {
        {"one byte N", text("N"), false, 0, false},
        {"empty file", Bytes{}, false, 0, false},
        {"no digits where numbers stand", TimitFile(noDigits, Counting(8)), false, 0, false},
        {"huge header size", TimitFile(CorpusHeaderText("NIST_1A", "2147483647"), Counting(8)), false, 0, false},
        {"header size beyond any number", TimitFile(CorpusHeaderText("NIST_1A", "99999999999999999999"), Counting(8)),
         false, 0, false},
        {"negative header size", TimitFile(CorpusHeaderText("NIST_1A", "-5"), Counting(8)), false, 0, false},
        {"most negative header size", TimitFile(CorpusHeaderText("NIST_1A", "-99999999999"), Counting(8)), false, 0,
         false},
        {"header size 0", TimitFile(CorpusHeaderText("NIST_1A", "0"), Counting(8)), false, 0, false},
        {"header size 1", TimitFile(CorpusHeaderText("NIST_1A", "1"), Counting(8)), false, 0, false},
        {"header size 512", TimitFile(CorpusHeaderText("NIST_1A", "512"), Counting(8), 512), false, 0, false},
        {"header size -1024", TimitFile(CorpusHeaderText("NIST_1A", "-1024"), Counting(8)), false, 0, false},
        {"header size abc", TimitFile(CorpusHeaderText("NIST_1A", "abc"), Counting(8)), false, 0, false},
        {"header larger than its size",
         TimitFile(CorpusHeaderText("NIST_1A", "1024", std::string(1100, ' ') + "\n"), Counting(8), 2048), false, 0,
         false},
        {"a rate that is no integer", TimitFile(badRate, Counting(8)), false, 0, false},
        {"only line feeds", Bytes(3000, '\n'), false, 0, false},
        {"header size 2048", TimitFile(CorpusHeaderText("NIST_1A", "2048"), Counting(8), 2048), true, 16000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("bad.sph", c.file);
        CTimitFile tf;
        // The same reader goes through the other file first, since a leak can only show in an
        // object that has held those values.
        ASSERT_TRUE(OpenForReading(tf, other).bOpened);
        tf.Close();
        OpenedFile o = OpenForReading(tf, path);
        EXPECT_EQ(c.bOpens, o.bOpened != FALSE);
        // The rate is compared only for a file that opens, so the 0 in the refused cases is a
        // filler.
        if (o.bOpened) {
            EXPECT_EQ(c.dwRate, o.dwRate);
        }
        ExpectNothingOf(tf.GetHeader(), otherHeader);
        char buffer[2];
        // After a refusal the reader must not deliver samples, neither from this file nor from the
        // one before it.
        EXPECT_EQ(c.bReads ? 2 : -1, tf.ReadDataBytes(buffer, 2));
        tf.Close();
    }
    // A header cut at any byte is refused (a value cut short is not of its
    // type) or gives this file's values, never the other's; whole, it opens.
    const Bytes whole = TimitFile(full, Counting(4));
    // The loop includes the full length, where the file ends right after the end mark, without
    // padding or samples, and must still open. For the shorter cuts either answer is accepted, and
    // only values of the other file are errors.
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string path = Write("cut.sph", Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        CTimitFile tf;
        ASSERT_TRUE(OpenForReading(tf, other).bOpened);
        tf.Close();
        const bool bOpened = OpenForReading(tf, path).bOpened != FALSE;
        if (n == full.size()) {
            EXPECT_TRUE(bOpened);
        }
        ExpectNothingOf(tf.GetHeader(), otherHeader);
        tf.Close();
    }
}

// Beyond a missing file, a directory is tried too: its path exists but cannot be read as a file.
TEST_F(TimitFileTest, FileThatCannotBeOpenedIsRefused)
{
    const std::string other = Write("other.sph", TimitFile(kOtherHeader, Counting(64), 3072));
    CTimitFile tf;
    ASSERT_TRUE(OpenForReading(tf, other).bOpened);
    tf.Close();
    for (const std::string& path : {m_dir.File("missing.sph"), m_dir.Path().string()}) {
        SCOPED_TRACE(path);
        OpenedFile o = OpenForReading(tf, path);
        EXPECT_FALSE(o.bOpened);
        // The rate must be 0xDEAD and not the 8000 of the file opened just before.
        EXPECT_EQ(0xDEADu, o.dwRate);
        char buffer[2];
        EXPECT_EQ(-1, tf.ReadDataBytes(buffer, 2));
        // Here the header has to be empty and not merely different, so the old values are cleared
        // even when there is no text to read in their place.
        EXPECT_EQ(0, tf.GetHeader().lSampleRate);
        EXPECT_STREQ("", tf.GetHeader().strHeaderId);
    }
}

// A byte format of "10" is big-endian: the reader swaps each 16-bit sample,
// so that the component reads the samples, not noise.
TEST_F(TimitFileTest, BigEndianSamplesAreSwappedAsTheyAreRead)
{
    const Bytes samples = Counting(1000);
    Bytes swapped = samples;
    // The samples 5, 18 are stored as 18, 5, and the reader has to turn them back. Testing i + 1
    // keeps the swap inside the vector.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    std::string text = CorpusHeaderText();
    // The old text is 25 bytes long, and so is the new one, so the header keeps its length.
    text.replace(text.find("sample_byte_format -s2 01"), 25, "sample_byte_format -s2 10");
    CTimitFile tf;
    ASSERT_TRUE(OpenForReading(tf, Write("big.wav", TimitFile(text, swapped))).bOpened);
    char buffer[1000];
    // Both block sizes are even, so no sample is split between two reads. The second block shows
    // that swapping goes on beyond the first.
    EXPECT_EQ(600, tf.ReadDataBytes(buffer, 600));
    EXPECT_EQ(400, tf.ReadDataBytes(buffer + 600, 400));
    EXPECT_EQ(samples, Bytes(buffer, buffer + 1000));
    tf.Close();

    // One byte a sample has no order to swap.
    std::string eight = CorpusHeaderText();
    // The byte format stays "10" while the sample size falls to 1, so the reader has to look at
    // both before it swaps.
    eight.replace(eight.find("sample_n_bytes -i 2"), 19, "sample_n_bytes -i 1");
    eight.replace(eight.find("sample_byte_format -s2 01"), 25, "sample_byte_format -s2 10");
    // The reader is used again after the 16-bit file, so the decision to swap has to be made anew
    // on each opening. If it were kept, neighbouring samples would change places.
    ASSERT_TRUE(OpenForReading(tf, Write("eight.wav", TimitFile(eight, samples))).bOpened);
    EXPECT_EQ(1000, tf.ReadDataBytes(buffer, 1000));
    EXPECT_EQ(samples, Bytes(buffer, buffer + 1000));
}
