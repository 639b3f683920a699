// The file facts query: GetFileInfo's answer, and beside it the format,
// channels, sample width, SPHERE layout and the bytes a file really holds,
// each from one open of the file.
#include <gtest/gtest.h>

#include "ComponentTestSupport.h"
#include "files/ReadPolicy.h"
#include "support/TestSupport.h"

using namespace comptest;

namespace {

// A WAVE file whose format chunk is the given body, then a data chunk
// stating dataSize bytes and holding the given ones.
std::vector<uint8_t> WaveWithFormat(const std::vector<uint8_t>& format, uint32_t dataSize,
                                    const std::vector<uint8_t>& data)
{
    // The RIFF size is computed from the bytes given, while the data chunk states dataSize, so the
    // two can be made to disagree. With a 16-byte format and 300 data bytes it is 4 + 8 + 16 + 8 +
    // 300 = 336, which is the file length less 8. No pad byte is added, so odd lengths would need
    // one.
    std::vector<uint8_t> out;
    zoqtest::PutTag(out, "RIFF");
    zoqtest::PutU32(out, static_cast<uint32_t>(4 + 8 + format.size() + 8 + data.size()));
    zoqtest::PutTag(out, "WAVE");
    zoqtest::PutTag(out, "fmt ");
    zoqtest::PutU32(out, static_cast<uint32_t>(format.size()));
    out.insert(out.end(), format.begin(), format.end());
    zoqtest::PutTag(out, "data");
    zoqtest::PutU32(out, dataSize);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint16_t blockAlign, uint16_t bits)
{
    std::vector<uint8_t> format = zoqtest::MakeFormat(channels, 8000, blockAlign, bits);
    // The tag is stored low byte first: 0xFFFE becomes FE FF. The other fields stay as MakeFormat
    // wrote them.
    format[0] = static_cast<uint8_t>(tag);
    format[1] = static_cast<uint8_t>(tag >> 8);
    return format;
}

// WAVE_FORMAT_EXTENSIBLE naming the coding subTag in its sub-format.
std::vector<uint8_t> Extensible(uint16_t subTag)
{
    // 24 bytes follow the basic format: the 2-byte extension size and the 22 bytes it announces, 2
    // + 4 + 2 + 14. The last 14 stay zero, so the coding expected from such a file rests on the
    // two tag bytes alone.
    std::vector<uint8_t> format = Format(0xFFFE, 1, 2, 16);
    zoqtest::PutU16(format, 22);  // extension size
    zoqtest::PutU16(format, 16);  // valid bits
    zoqtest::PutU32(format, 4);  // channel mask
    zoqtest::PutU16(format, subTag);  // the sub-format GUID begins with the tag
    format.resize(format.size() + 14, 0);
    return format;
}

// A SPHERE header with the given field lines, padded to 1024 bytes, then the samples.
std::vector<uint8_t> Sphere(const std::string& fields, size_t nDataBytes)
{
    // The second line states the header size, so it has to match the padding below. Fields long
    // enough to pass 1024 bytes would be cut off by the resize. The data length is independent of
    // sample_count, which lets a case hold fewer bytes than it declares.
    std::string header = "NIST_1A\n   1024\n" + fields + "end_head\n";
    header.resize(1024, ' ');
    std::vector<uint8_t> out(header.begin(), header.end());
    out.resize(out.size() + nDataBytes, 0);
    return out;
}

// A macro rather than a constant, because adjacent string literals are joined by the compiler and
// each case can append its own sample_coding line. The fields declare 100 samples of 2 bytes in
// one channel, 200 bytes.
#define SOX_FIELDS                                                   \
    "sample_count -i 100\nsample_n_bytes -i 2\nchannel_count -i 1\n" \
    "sample_byte_format -s2 01\nsample_rate -i 8000\n"
const char kSoxOrder[] = SOX_FIELDS "sample_coding -s3 pcm\n";

}  // namespace

TEST(ComponentFileFacts, TellFormatChannelsWidthLayoutAndTheBytesHeld)
{
    // 1000 samples declare 2000 bytes; cutting 600 from the end leaves 1400 held, and the header
    // still says 2000.
    std::vector<uint8_t> truncated = zoqtest::MakeWave16(8000, std::vector<int16_t>(1000, 5));
    truncated.resize(truncated.size() - 600);
    std::vector<uint8_t> shortFormat = Format(1, 1, 2, 16);
    // Dropping the last two bytes removes the bits-per-sample field, so the width expected for
    // this file is 0.
    shortFormat.resize(14);
    struct Case {
        const char* pszName;
        std::vector<uint8_t> bytes;
        int nType;
        WORD wTag, wChannels, wBits;
        BOOL bLayout;
        uint64_t nDeclared, nHeld;
    };
    // The last two numbers are the bytes declared and the bytes held. The SPHERE file in another
    // order declares 100 * 2 = 200 and holds 150. The big-endian one has no channel_count line and
    // is still expected to report one channel. Among these cases, bTimitLayout is FALSE just for
    // the headers built by Sphere.
    const Case cases[] = {
        {"16-bit mono", zoqtest::MakeWave16(8000, std::vector<int16_t>(1000, 5)), FILETYPE_WAVE, 1, 1, 16, TRUE, 2000,
         2000},
        {"16-bit stereo", zoqtest::MakeWave16(8000, std::vector<int16_t>(1000, 5), 2), FILETYPE_WAVE, 1, 2, 16, TRUE,
         2000, 2000},
        {"8-bit", zoqtest::MakeWave(8000, 1, 8, std::vector<uint8_t>(300, 0x80)), FILETYPE_WAVE, 1, 1, 8, TRUE, 300,
         300},
        {"u-law", WaveWithFormat(Format(7, 1, 1, 8), 300, std::vector<uint8_t>(300, 0xFF)), FILETYPE_WAVE, 7, 1, 8,
         TRUE, 300, 300},
        {"IMA ADPCM", WaveWithFormat(Format(0x11, 1, 256, 4), 512, std::vector<uint8_t>(512, 0)), FILETYPE_WAVE, 0x11,
         1, 4, TRUE, 512, 512},
        {"extensible PCM", WaveWithFormat(Extensible(1), 200, std::vector<uint8_t>(200, 0)), FILETYPE_WAVE, 1, 1, 16,
         TRUE, 200, 200},
        {"extensible float", WaveWithFormat(Extensible(3), 200, std::vector<uint8_t>(200, 0)), FILETYPE_WAVE, 3, 1, 16,
         TRUE, 200, 200},
        {"truncated", truncated, FILETYPE_WAVE, 1, 1, 16, TRUE, 2000, 1400},
        // A 14-byte format chunk, which the WAVE reader takes: no sample width.
        {"14-byte format", WaveWithFormat(shortFormat, 200, std::vector<uint8_t>(200, 0)), FILETYPE_WAVE, 1, 1, 0, TRUE,
         200, 200},
        {"TIMIT", MakeTimit(16000, std::vector<int16_t>(500, 2)), FILETYPE_TIMIT, 1, 1, 16, TRUE, 1000, 1000},
        {"SPHERE in another order", Sphere(kSoxOrder, 150), FILETYPE_TIMIT, 1, 1, 16, FALSE, 200, 150},
        // Swapped by the TIMIT reader as it reads.
        {"SPHERE big-endian", Sphere("sample_count -i 10\nsample_n_bytes -i 2\nsample_byte_format -s2 10\n", 20),
         FILETYPE_TIMIT, 1, 1, 16, FALSE, 20, 20},
        {"SPHERE of an unknown byte order",
         Sphere("sample_count -i 10\nsample_n_bytes -i 2\nsample_byte_format -s2 11\n", 20), FILETYPE_TIMIT, 0, 1, 16,
         FALSE, 20, 20},
        // Shorten: the decoded samples, which are 16-bit little-endian PCM as
        // long as the header says.
        {"SPHERE shorten", Sphere(SOX_FIELDS "sample_coding -s26 pcm,embedded-shorten-v2.00\n", 9), FILETYPE_TIMIT, 1,
         1, 16, FALSE, 200, 200},
        {"SPHERE u-law", Sphere(SOX_FIELDS "sample_coding -s4 ulaw\n", 9), FILETYPE_TIMIT, 7, 1, 16, FALSE, 200, 9},
    };
    zoqtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // All cases share one file name and overwrite it, so nothing can be recognised by its
        // name: the type has to come from the contents.
        const std::string path = dir.File("facts");
        zoqtest::WriteBytes(path, c.bytes);
        Rig rig;
        DWORD dwRate = 0, dwBytes = 0, dwWidth = 0;
        BOOL bAnswered = FALSE;
        // The query runs inside the callable so that opens of this path are counted while it
        // works. Exactly one is allowed; detecting the type and reading the header must share it.
        EXPECT_EQ(1, zoqtest::OpensDuring(path, [&] {
                      bAnswered = rig.input.GetFileInfo(path.c_str(), &dwRate, &dwBytes, &dwWidth);
                  }));
        ASSERT_TRUE(bAnswered) << rig.Error();
        ZOQFILEFACTS facts = {};
        // Counted separately from GetFileInfo, so neither query can lean on an open made for the
        // other.
        EXPECT_EQ(1, zoqtest::OpensDuring(path, [&] { bAnswered = rig.input.GetFileFacts(path.c_str(), &facts); }));
        ASSERT_TRUE(bAnswered) << rig.Error();
        EXPECT_EQ(facts.nFileType, c.nType);
        // Rate, byte count and width are compared with GetFileInfo's answer for the same file and
        // not with the table, so the two queries cannot drift apart.
        EXPECT_EQ(facts.dwSampleRate, dwRate);
        EXPECT_EQ(facts.dwNumBytes, dwBytes);
        EXPECT_EQ(facts.dwBytesPerSample, dwWidth);
        EXPECT_EQ(facts.wFormatTag, c.wTag);
        EXPECT_EQ(facts.wChannels, c.wChannels);
        EXPECT_EQ(facts.wBitsPerSample, c.wBits);
        EXPECT_EQ(facts.bTimitLayout, c.bLayout);
        EXPECT_EQ(facts.nDeclaredBytes, c.nDeclared);
        EXPECT_EQ(facts.nBytesHeld, c.nHeld);
        // In these fixtures the sample data runs to the end of the file, so offset plus held bytes
        // is the file size: 1024 + 150 = 1174 for the SPHERE file in another order. Shorten is
        // left out because its held bytes count decoded samples, 200, while the file stores 9
        // after the header.
        if (std::string(c.pszName) != "SPHERE shorten") {
            EXPECT_EQ(facts.nDataOffset + facts.nBytesHeld, c.bytes.size());
        }
    }
}

TEST(ComponentFileFacts, FailsAsGetFileInfoDoesAndWritesNothing)
{
    zoqtest::TempDir dir;
    zoqtest::WriteBytes(dir.File("x"), {'X', 'I', 'F', 'F', 0});
    Rig rig;
    ZOQFILEFACTS facts = {};
    // A value that neither a cleared structure nor a real answer for these files would contain, so
    // a write on the failure path shows.
    facts.wChannels = 77;
    for (const std::string& path : {dir.File("missing"), dir.File("x")}) {
        EXPECT_FALSE(rig.input.GetFileFacts(path.c_str(), &facts));
        // The text names GetNumFileBytes although GetFileFacts was called; both queries report
        // this failure in the same words.
        EXPECT_EQ(rig.Error(), "CZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.");
        EXPECT_EQ(facts.wChannels, 77);
    }
}

// The read policy names the cause of a file the component does not read by
// the type the component took it for, from the same first bytes.
TEST(ComponentFileFacts, TheReadPolicysCauseIsOfTheTypeTheComponentDetected)
{
    zoqtest::TempDir dir;
    const std::vector<uint8_t> junk(40, 'x');
    // The head is taken by value because the filler is appended to it. The filler makes the file
    // longer than its first bytes, so a refusal comes from the contents and not from a short read.
    auto file = [&](const std::string& strName, std::vector<uint8_t> head) {
        head.insert(head.end(), junk.begin(), junk.end());
        zoqtest::WriteBytes(dir.File(strName), head);
        return dir.File(strName);
    };
    // Written without filler: three bytes, the first of them R. It must be of no type, while the
    // longer rxyz file counts as WAVE on its first byte.
    zoqtest::WriteBytes(dir.File("rif"), {'R', 'I', 'F'});
    const struct {
        std::string strPath;
        int nType;
        const char* pszCause;
    } cases[] = {
        {file("riff", {'R', 'I', 'F', 'F'}), FILETYPE_WAVE, "a RIFF header without a readable format and data chunk"},
        {file("rxyz", {'R', 'x', 'y', 'z'}), FILETYPE_WAVE, "no RIFF header, though its first byte is a WAVE file's"},
        {file("nope", {'N', 'O', 'P', 'E'}), FILETYPE_TIMIT, "a SPHERE header whose size field (\"\") is not a number"},
        {file("xiff", {'X', 'I', 'F', 'F'}), 0, "not a WAVE or TIMIT file"},
        {dir.File("rif"), 0, "not a WAVE or TIMIT file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPath);
        Rig rig;
        ZOQFILEFACTS facts = {};
        // The failed query comes first because GetFileType reports what that query detected. The
        // type stays readable after the failure and is 0 when the file was taken for neither kind.
        EXPECT_FALSE(rig.input.GetFileFacts(c.strPath.c_str(), &facts));
        EXPECT_EQ(c.nType, rig.input.GetFileType());
        // The policy is given only the path and works without the component, so this comparison is
        // what keeps its wording in step with the component's detection.
        EXPECT_STREQ(c.pszCause, CReadPolicy::InputCause(c.strPath.c_str()));
        EXPECT_EQ(0, CReadPolicy::InputError(c.strPath.c_str()));
    }
}
