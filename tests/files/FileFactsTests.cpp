// The file facts read where the readers read: on every header the facts give
// the rate, width, count and data offset that OpenRead gives (a SPHERE
// header wherever its fields stand where the TIMIT reader reads them), fail
// where it fails, and tell a header that contradicts itself.
#include <gtest/gtest.h>

#include "files/FileFacts.h"
#include "files/TimitFile.h"
#include "files/WaveFile.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reaches the reader's own data offset, so the test can hold it against the one in the facts.
class OpenWaveFile : public CWaveFile {
public:
    LONG DataOffset() const { return m_lDataOffset; }
};

class OpenTimitFile : public CTimitFile {
public:
    // The TIMIT reader has no separate data offset to show: right after OpenRead its read position
    // stands on the first data byte. Ask before any samples are read.
    LONG DataOffset() const { return m_lReadPos; }
};

// A chunk: its tag, its size as stated, its body and the pad byte of an odd one.
Bytes Chunk(const char* pszTag, const Bytes& body, int64_t nStated = -1)
{
    // A negative nStated means the body's true size. As it is 64 bits wide, a stated 0xFFFFFFFF
    // stays apart from -1 and reaches the header unchanged.
    Bytes out;
    zoqtest::PutTag(out, pszTag);
    zoqtest::PutU32(out, static_cast<uint32_t>(nStated < 0 ? body.size() : nStated));
    out.insert(out.end(), body.begin(), body.end());
    // The pad byte follows the body but is not in the stated size: the 7-byte LIST states 7 and
    // fills 8 + 7 + 1 = 16 bytes.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

Bytes Format(uint16_t channels, uint32_t rate, size_t size = 16)
{
    // The samples are 16-bit, so a frame takes 2 bytes for each channel: 4 for stereo. Only size
    // varies the chunk's own length, which lets a case hand over a shorter or longer format.
    return Chunk("fmt ", zoqtest::MakeFormat(channels, rate, static_cast<uint16_t>(2 * channels), 16, size));
}

Bytes Data(size_t nBytes, int64_t nStated = -1)
{
    // With nStated the chunk claims another length than it carries: Data(40, 4000) holds 40 bytes
    // and says 4000.
    return Chunk("data", Bytes(nBytes, 0x11), nStated);
}

// RIFF WAVE around the chunks; the RIFF size as stated, or what they fill.
Bytes Riff(const std::vector<Bytes>& chunks, int64_t nStated = -1, const Bytes& after = {})
{
    // The RIFF size counts the WAVE tag and the chunks, not the 8 bytes before them. With one
    // format and 40 data bytes it is 4 + 24 + 48 = 76, the file has 84 bytes and the data starts
    // at 44.
    Bytes body;
    zoqtest::PutTag(body, "WAVE");
    for (const Bytes& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    Bytes out = Chunk("RIFF", body, nStated);
    // These bytes come after the size has been set, so they lie in the file but outside the RIFF
    // chunk. A reader that stops at the RIFF size does not see them.
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

std::string Sphere(const std::string& fields, size_t nData)
{
    // The header states 1024 bytes, so blanks fill it up to there and the data, blanks too,
    // follows. The fields must stay well below 1024 bytes, or they would run into the data.
    std::string text = "NIST_1A\n   1024\n" + fields + "end_head\n";
    text.resize(1024 + nData, ' ');
    return text;
}

// 50 samples of 2 bytes make 100 data bytes: Sphere(kTimit, 100) is whole and Sphere(kTimit, 60)
// is cut short.
const char kTimit[] = "database_id -s5 TIMIT\ndatabase_version -s3 1.0\nutterance_id -s8 zoq0_sa1\n"
                      "channel_count -i 1\nsample_count -i 50\nsample_rate -i 16000\nsample_min -i -1\n"
                      "sample_max -i 1\nsample_n_bytes -i 2\nsample_byte_format -s2 01\nsample_sig_bits -i 16\n";

}  // namespace

TEST(FileFacts, AreReadWhereTheWaveReaderReadsAndSayWhatItReads)
{
    struct Case {
        const char* pszName;
        Bytes bytes;
        bool bRead;
        WORD wChannels;
        // Set only where a second format chunk inside the RIFF size differs from the first. A
        // repeated equal one, or one beyond that size, is no contradiction.
        bool bContradicts;
    };
    // The first format wins: with 2 channels stated first and 1 second, 2 is expected. A format of
    // 14 bytes is enough and one of 12 is not; the format must come before the data, while a wrong
    // or streamed data length does not stop the reading.
    const Case cases[] = {
        {"one format, one data", Riff({Format(1, 8000), Data(40)}), true, 1, false},
        {"a list and an odd chunk first", Riff({Chunk("LIST", Bytes(7, 'x')), Format(1, 8000), Data(40)}), true, 1,
         false},
        {"an 18-byte format", Riff({Format(1, 8000, 18), Data(40)}), true, 1, false},
        {"a 14-byte format", Riff({Format(1, 8000, 14), Data(40)}), true, 1, false},
        {"a second format saying 1 channel", Riff({Format(2, 8000), Format(1, 8000), Data(40)}), true, 2, true},
        {"a second format of another rate after the data", Riff({Format(1, 16000), Data(40), Format(1, 8000)}), true, 1,
         true},
        {"the same format twice", Riff({Format(1, 8000), Format(1, 8000), Data(40)}), true, 1, false},
        {"a second format beyond the RIFF size", Riff({Format(1, 8000), Data(40)}, -1, Format(2, 8000)), true, 1,
         false},
        {"a data chunk beyond the RIFF size", Riff({Format(1, 8000)}, -1, Data(40)), false, 0, false},
        {"the data before the format", Riff({Data(40), Format(1, 8000)}), false, 0, false},
        {"no format", Riff({Data(40)}), false, 0, false},
        {"a format claiming more than the file", Riff({Chunk("fmt ", Bytes(16, 1), 5000), Data(40)}), false, 0, false},
        {"a 12-byte format", Riff({Format(1, 8000, 12), Data(40)}), false, 0, false},
        {"no channels", Riff({Format(0, 8000), Data(40)}), false, 0, false},
        {"an empty data chunk", Riff({Format(1, 8000), Data(0)}), true, 1, false},
        {"data cut short", Riff({Format(1, 8000), Data(40, 4000)}), true, 1, false},
        {"a streamed length", Riff({Format(1, 8000), Data(40, 0xFFFFFFFF)}, 0xFFFFFFFF), true, 1, false},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0}, false, 0, false},
    };
    zoqtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = dir.File("facts.wav");
        zoqtest::WriteBytes(path, c.bytes);
        ZOQFILEFACTS facts = {};
        const BOOL bFacts = CFileFacts::ReadWave(path.c_str(), &facts);
        OpenWaveFile reader;
        DWORD dwRate = 0, dwWidth = 0, dwCount = 0;
        const BOOL bOpened = reader.OpenRead(path.c_str(), &dwRate, &dwWidth, &dwCount);
        EXPECT_EQ(c.bRead, bOpened != FALSE);
        // Both must agree before the values are compared, and after a refusal there is nothing to
        // compare. The line above checks the reader against the table, this one the facts against
        // the reader.
        ASSERT_EQ(bOpened, bFacts);
        if (!bOpened)
            continue;
        EXPECT_EQ(dwRate, facts.dwSampleRate);
        EXPECT_EQ(dwWidth, facts.dwBytesPerSample);
        EXPECT_EQ(dwWidth * dwCount, facts.dwNumBytes);
        EXPECT_EQ(static_cast<uint64_t>(reader.DataOffset()), facts.nDataOffset);
        EXPECT_EQ(c.wChannels, facts.wChannels);
        EXPECT_EQ(c.bContradicts, facts.bContradicts != FALSE);
        // The bytes held run to the end of the file, not of the data chunk. In the case with a
        // format after the data the file has 108 bytes and the data starts at 44, so 64 are held:
        // 40 of data and the 24 of the later chunk.
        EXPECT_EQ(c.bytes.size(), facts.nDataOffset + facts.nBytesHeld);
        reader.Close();
    }
}

TEST(FileFacts, OfASphereHeaderInTimitLayoutAreWhatTheTimitReaderReads)
{
    std::string moved = kTimit;
    // The 21 characters are the whole line with its newline. Put back at the end, it leaves the
    // text as long as before, so the order is the only difference.
    moved.erase(moved.find("sample_rate -i 16000\n"), 21);
    moved += "sample_rate -i 16000\n";
    struct Case {
        const char* pszName;
        std::string strText;
        bool bLayout;
        bool bContradicts;
    };
    const Case cases[] = {
        {"TIMIT", Sphere(kTimit, 100), true, false},
        {"TIMIT cut short", Sphere(kTimit, 60), true, false},
        {"the rate moved to the end", Sphere(moved, 100), false, false},
        {"the rate given twice", Sphere(std::string(kTimit) + "sample_rate -i 8000\n", 100), true, true},
    };
    zoqtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = dir.File("facts.sph");
        zoqtest::WriteBytes(path, Bytes(c.strText.begin(), c.strText.end()));
        ZOQFILEFACTS facts = {};
        ASSERT_TRUE(CFileFacts::ReadSphere(path.c_str(), &facts));
        EXPECT_EQ(c.bLayout, facts.bTimitLayout != FALSE);
        EXPECT_EQ(c.bContradicts, facts.bContradicts != FALSE);
        // Holds for the short file too: 1024 + 60 bytes, though its header promises 100.
        EXPECT_EQ(c.strText.size(), facts.nDataOffset + facts.nBytesHeld);
        OpenTimitFile reader;
        DWORD dwRate = 0, dwWidth = 0, dwCount = 0;
        ASSERT_TRUE(reader.OpenRead(path.c_str(), &dwRate, &dwWidth, &dwCount));
        if (c.bLayout) {
            // Where the rate is given twice, 16000 and then 8000, this demands that reader and
            // facts settle on the same one, besides the contradiction flag.
            EXPECT_EQ(dwRate, facts.dwSampleRate);
            EXPECT_EQ(dwWidth, facts.dwBytesPerSample);
            EXPECT_EQ(dwWidth * dwCount, facts.dwNumBytes);
            EXPECT_EQ(static_cast<uint64_t>(reader.DataOffset()), facts.nDataOffset);
        } else {
            // Fields in another order: the reader takes them by name, as the
            // facts do; by position it would read another field's value.
            EXPECT_TRUE(reader.IsReadByName());
            EXPECT_EQ(dwRate, facts.dwSampleRate);
            EXPECT_EQ(dwWidth * dwCount, facts.dwNumBytes);
        }
    }
}
