// The one SPHERE header reading: each field by name with its type, text and
// byte position, the header's stated size and text length, and whether
// TIMIT's fields stand where the TIMIT reader reads them.
#include <gtest/gtest.h>

#include "files/SphereHeader.h"
#include "files/TimitFile.h"
#include "support/TestSupport.h"

namespace {

// The tests here build headers as text from these lines, write them to a temporary file and
// compare what CSphereHeader gives by name and by position. The block must end in a line feed,
// because "end_head" or a further field line is joined straight on to it. Tests that move or alter
// a field work on a std::string copy.
const char* const kTimitFields = zoqtest::kTimitCorpusFields;

// The id and its line feed take 8 bytes and "   1024" with its line feed 8 more, so the fields
// start at byte 16. The result has exactly nSize bytes: a shorter text is filled with blanks, a
// longer one is cut, which would lose the end mark.
std::string Header(const std::string& fields, size_t nSize = 1024)
{
    std::string header = "NIST_1A\n   " + std::to_string(nSize) + "\n" + fields + "end_head\n";
    header.resize(nSize, ' ');
    return header;
}

// Every call writes the same "h.sph", so a path stands for the text written last. Read one header
// before writing the next.
std::string Write(zoqtest::TempDir& dir, const std::string& text)
{
    const std::string path = dir.File("h.sph");
    zoqtest::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// The header's text with a field line of its own length before the end
// mark, so that the mark starts at byte nMarkAt; then the tail after it.
std::string MarkAt(size_t nMarkAt, const std::string& tail)
{
    // nMarkAt must lie beyond this head, since the subtraction below is unsigned.
    const std::string head = "NIST_1A\n   1024\n" + std::string(kTimitFields);
    // The pad line is 8 bytes plus its value and the digits of its length, so the value is
    // searched for downwards from the whole gap. A gap of 100 is filled by 90 x's: 90 + 8 + 2.
    for (size_t nLength = nMarkAt - head.size(); nLength > 0; --nLength) {
        const std::string pad = "pad -s" + std::to_string(nLength) + " " + std::string(nLength, 'x') + "\n";
        if (head.size() + pad.size() == nMarkAt)
            return head + pad + "end_head" + tail;
    }
    // Some gaps have no fitting line: for 110, 99 x's give 109 bytes and 100 give 111. The caller
    // has to check for the empty string.
    return "";
}

}  // namespace

// Expected offsets are searched for in the text that was written, not typed in as numbers, so they
// follow any change in the corpus fields.
TEST(SphereHeader, GivesEachFieldByNameWithItsTypeTextAndPlace)
{
    zoqtest::TempDir dir;
    const std::string text = Header(kTimitFields);
    CSphereHeader header;
    ASSERT_TRUE(header.Read(Write(dir, text).c_str()));
    EXPECT_STREQ("NIST_1A", header.GetId());
    EXPECT_STREQ("   1024", header.GetSizeText());
    // The size text starts right after "NIST_1A" and its line feed, and its leading blanks belong
    // to it; only the stated size is a number.
    EXPECT_EQ(8u, header.GetSizeOffset());
    EXPECT_EQ(1024, header.GetStatedSize());
    // The text length counts the 8 letters of the end mark and its line feed, but none of the
    // blanks that fill the header up to 1024.
    EXPECT_EQ(text.find("end_head") + 9, header.GetTextBytes());
    ASSERT_EQ(11, header.GetFieldCount());

    // A field carries two positions: the start of its line, where the name stands, and the start
    // of its value behind the tag.
    const SPHEREFIELD* pRate = header.Find("sample_rate");
    ASSERT_NE(nullptr, pRate);
    EXPECT_STREQ("-i", pRate->strTag);
    EXPECT_EQ(SPHERE_INTEGER, pRate->nType);
    EXPECT_STREQ("16000", pRate->strText);
    EXPECT_EQ(text.find("sample_rate"), pRate->nLineOffset);
    EXPECT_EQ(text.find("16000"), pRate->nValueOffset);
    const SPHEREFIELD* pUtterance = header.Find("utterance_id");
    ASSERT_NE(nullptr, pUtterance);
    EXPECT_EQ(SPHERE_STRING, pUtterance->nType);
    EXPECT_EQ(8, pUtterance->nLength);
    EXPECT_STREQ("aks0_sa1", pUtterance->strText);

    // The minimum is negative, so the sign has to survive the conversion. A name that the header
    // lacks gives FALSE, which tells it from a field whose value is 0.
    LONG lMin = 0;
    EXPECT_TRUE(header.GetLong("sample_min", &lMin));
    EXPECT_EQ(-6967, lMin);
    EXPECT_FALSE(header.GetLong("sample_coding", &lMin));
    EXPECT_STREQ("01", header.GetText("sample_byte_format"));
    EXPECT_EQ(nullptr, header.FindContradiction());
    EXPECT_TRUE(header.InTimitLayout());

    // The fields by position are the TIMIT reader's own.
    CTimitFile reader;
    // The same text is now opened by the TIMIT reader, so that the two classes cannot drift apart
    // on the sample count and the utterance id.
    DWORD dwRate = 0, dwWidth = 0, dwCount = 0;
    ASSERT_TRUE(reader.OpenRead(Write(dir, text).c_str(), &dwRate, &dwWidth, &dwCount));
    EXPECT_EQ(16000u, dwRate);
    EXPECT_EQ(header.GetTimitFields().lSampleCount, static_cast<LONG>(dwCount));
    EXPECT_STREQ(reader.GetHeader().strUtteranceId, header.GetTimitFields().strUtteranceId);
}

// Each header here is readable, so Read succeeds throughout and only the layout answer differs. A
// reader by name copes with moved fields, one by position does not, and InTimitLayout tells when
// both give the same values.
TEST(SphereHeader, IsInTimitLayoutOnlyWhereThePositionsReadTheNamedValues)
{
    std::string reordered = kTimitFields;
    const std::string rate = "sample_rate -i 16000\n";
    // The line is taken out and put in front, so all the names and values are still there, but
    // every field that stood before it is now one place later.
    reordered.erase(reordered.find(rate), rate.size());
    reordered.insert(0, rate);
    std::string extraToken = kTimitFields;
    // The extra "Hz" is a token of its own, so everything after the rate is one token late for a
    // reader by position.
    extraToken.replace(extraToken.find("-i 16000"), 8, "-i 16000 Hz");
    std::string spaced = kTimitFields;
    // The new value still has 8 characters, as "-s8" says, but the blank makes it two tokens.
    spaced.replace(spaced.find("-s8 aks0_sa1"), 12, "-s8 aks0 sa1");
    struct Case {
        const char* pszName;
        std::string strText;
        bool bLayout;
    };
    // Fields added behind TIMIT's own move none of them, so the layout holds. In the last case the
    // blank line takes the second line's place, and the size stands on the third, although its
    // token comes in the same order.
    const Case cases[] = {
        {"TIMIT's own", Header(kTimitFields), true},
        {"one more field after TIMIT's", Header(std::string(kTimitFields) + "sample_coding -s3 pcm\n"), true},
        {"a field moved", Header(reordered), false},
        {"a token more on a line", Header(extraToken), false},
        {"a string with a blank", Header(spaced), false},
        {"a field missing", Header(std::string(kTimitFields).substr(0, std::string(kTimitFields).rfind("sample_sig"))),
         false},
        {"a size that is not the second line's", "NIST_1A\n\n   1024\n" + std::string(kTimitFields) + "end_head\n",
         false},
    };
    zoqtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSphereHeader header;
        ASSERT_TRUE(header.Read(Write(dir, c.strText).c_str()));
        // Comparing with FALSE first turns the BOOL into a bool, so any nonzero answer counts as
        // true.
        EXPECT_EQ(c.bLayout, header.InTimitLayout() != FALSE);
    }
}

// Repeating a field with the same value is no contradiction. With another value, the later line is
// the one reported, while a lookup by name keeps giving the first: 16000, not 8000.
TEST(SphereHeader, NamesAFieldGivenTwiceWithAnotherValue)
{
    zoqtest::TempDir dir;
    CSphereHeader header;
    ASSERT_TRUE(header.Read(Write(dir, Header(std::string(kTimitFields) + "sample_rate -i 16000\n")).c_str()));
    EXPECT_EQ(nullptr, header.FindContradiction());
    // The same object reads a second file, so the fields of the first reading must be replaced and
    // not added to.
    ASSERT_TRUE(header.Read(Write(dir, Header(std::string(kTimitFields) + "sample_rate -i 8000\n")).c_str()));
    const SPHEREFIELD* pAgain = header.FindContradiction();
    ASSERT_NE(nullptr, pAgain);
    EXPECT_STREQ("sample_rate", pAgain->strName);
    EXPECT_STREQ("8000", pAgain->strText);
    EXPECT_STREQ("16000", header.GetText("sample_rate"));
}

// Only a file that cannot be opened makes Read fail. A cut or empty file succeeds with what it
// holds, so callers must look at the text length or the field count to know whether the header is
// whole.
TEST(SphereHeader, ReadsWhatTheTimitReaderReadsAndFailsWhereItFails)
{
    zoqtest::TempDir dir;
    CSphereHeader header;
    EXPECT_FALSE(header.Read(dir.File("missing").c_str()));
    // A header without its end mark, or cut short: the lines that are there.
    ASSERT_TRUE(header.Read(Write(dir, "NIST_1A\n   1024\nsample_rate -i 8000\nsample_").c_str()));
    // A text length of 0 means that no end mark was found. The last line, "sample_", has neither
    // tag nor value and is not counted as a field.
    EXPECT_EQ(0u, header.GetTextBytes());
    EXPECT_EQ(1, header.GetFieldCount());
    EXPECT_EQ(1024, header.GetStatedSize());
    EXPECT_FALSE(header.InTimitLayout());
    // The object still holds the 1024 and the field of the reading before, so the zeros and the
    // empty id show that a new reading clears them.
    ASSERT_TRUE(header.Read(Write(dir, "").c_str()));
    EXPECT_EQ(0, header.GetFieldCount());
    EXPECT_EQ(0, header.GetStatedSize());
    EXPECT_STREQ("", header.GetId());
}

// A header's lines are read as far as its end mark's line, wherever in the
// first 64 KiB it ends, through a handle standing anywhere; the fields by
// position are the same either way.
TEST(SphereHeader, ReadsTheLinesUpToTheEndMarkWhereverItStands)
{
    struct Case {
        const char* pszName;
        std::string strText;
        UINT nTextBytes;  // 0: no end mark found
    };
    // The expected length is the mark's start plus 9, so 4087 gives 4096 and 4088 gives 4097.
    // "end_header" is 11 bytes with its line feed, so the true mark starts at 4099 and ends at
    // 4108. A mark cut by the file's end has no line feed to count: 4088 + 8 is 4096.
    const Case cases[] = {
        {"the end mark well inside the first 4 KiB", MarkAt(1000, "\n" + std::string(5000, ' ')), 1009},
        {"its line ending on the 4096th byte", MarkAt(4087, "\n" + std::string(100, ' ')), 4096},
        {"its line feed just past 4 KiB", MarkAt(4088, "\n" + std::string(100, ' ')), 4097},
        {"a longer word that starts as the end mark", MarkAt(4088, "er\nend_head\n" + std::string(100, ' ')), 4108},
        {"the end mark's line cut by the file's end", MarkAt(4088, ""), 4096},
        {"the end mark at 60 KiB", MarkAt(61440, "\n"), 61449},
        {"the end mark beyond 64 KiB", MarkAt(70000, "\n"), 0},
    };
    zoqtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // MarkAt gives an empty string when no pad line fits, and this stops the case from testing
        // an empty file instead.
        ASSERT_FALSE(c.strText.empty());
        const std::string path = Write(dir, c.strText);
        // mmioOpen takes a non-const name, but with MMIO_READ alone it does not write to it, so
        // the cast is sound.
        HMMIO hmmio = mmioOpen(const_cast<LPSTR>(path.c_str()), NULL, MMIO_READ);
        ASSERT_NE(nullptr, hmmio);
        char ch = 0;
        // Reading one byte leaves the handle at offset 1. Were the header read from there, the id
        // would lose its "N" and every offset would be one short.
        ASSERT_EQ(1, mmioRead(hmmio, &ch, 1));
        CSphereHeader header;
        ASSERT_TRUE(header.Read(hmmio));
        // The caller keeps the handle: Read must leave it open, or this close would not return 0.
        EXPECT_EQ(0u, mmioClose(hmmio, 0));
        EXPECT_EQ(c.nTextBytes, header.GetTextBytes());
        // The 11 corpus fields and the pad line make 12, also where the end mark lies too far out
        // to be found. The pad stands behind the corpus fields, so the rate keeps its position.
        EXPECT_EQ(12, header.GetFieldCount());
        EXPECT_STREQ("16000", header.GetText("sample_rate"));
        EXPECT_EQ(16000, header.GetTimitFields().lSampleRate);
        CSphereHeader byPath;
        ASSERT_TRUE(byPath.Read(path.c_str()));
        EXPECT_EQ(header.GetTextBytes(), byPath.GetTextBytes());
        EXPECT_EQ(header.GetFieldCount(), byPath.GetFieldCount());
    }
}

namespace {

// A string's bytes, NULs and all.
std::string Bytes(const CString& str)
{
    return std::string(static_cast<LPCTSTR>(str), static_cast<size_t>(str.GetLength()));
}

}  // namespace

// Read both ways in one pass, a header gives the fields by position that the
// token reader gives, and fails where it fails, whatever its text: tokens
// with quotes, comments, carriage returns or other blanks, lines of more or
// fewer tokens, lines between the fields, and positions that run on past
// the header's text.
TEST(SphereHeader, TakesTheFieldsByPositionAsTheTokenReaderDoes)
{
    const std::string fields = kTimitFields;
    // Only the first occurrence is replaced. If the text to replace is not there, replace throws,
    // so a change in the corpus fields cannot quietly turn a case into the plain header.
    auto with = [&fields](const std::string& from, const std::string& to) {
        std::string text = fields;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string mic = "NIST_1A_mic\n   1024\n" + fields + "microphone -s5 close\nend_head\n";
    // The carriage returns are added after the padding, so this file is longer than the 1024 bytes
    // that it states.
    std::string crlf;
    for (char ch : Header(fields))
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // The cases carry no expected values, because ReadByPosition supplies them; a new case needs
    // only a name and a text. The string with a NUL is built with its length of 5, since the
    // literal alone would end at the NUL.
    const struct {
        const char* pszName;
        std::string strText;
    } cases[] = {
        {"TIMIT's header", Header(fields)},
        {"a header with its microphone", mic},
        {"the microphone's line missing", "NIST_1A_mic\n   1024\n" + fields + "end_head\n"},
        {"lines ended by CR-LF", crlf},
        {"a quoted value", Header(with("TIMIT", "\"TI MIT\""))},
        {"a quoted word", Header(with("TIMIT", "\"TIMIT\""))},
        {"a comment right after a value", Header(with("1.0\n", "1.0//x\n"))},
        {"a comment after a value", Header(with("1.0\n", "1.0 // the version\n"))},
        {"a slash in a value", Header(with("aks0_sa1", "aks0/sa1"))},
        {"a number with its sign", Header(with("-i 16000", "-i +16000"))},
        {"a number beyond the range of a LONG", Header(with("-i 63488", "-i 99999999999"))},
        {"a number run on into letters", Header(with("-i 16000", "-i 16000Hz"))},
        {"tabs between the tokens", Header(with("sample_rate -i 16000", "sample_rate\t-i\t16000"))},
        {"blanks after a value", Header(with("-i 16000\n", "-i 16000 \t \n"))},
        {"a vertical tab in a value", Header(with("-i 16000", "-i 16\v000"))},
        {"a vertical tab between a name and its tag", Header(with("sample_rate -i", "sample_rate\v-i"))},
        {"a form feed before a name", Header(with("\nsample_rate", "\n\fsample_rate"))},
        {"a NUL in a value", Header(with("TIMIT", std::string("TI\0IT", 5)))},
        {"a blank line between fields", Header(with("\nchannel_count", "\n\n  \t\nchannel_count"))},
        {"a line of one token between fields", Header(with("\nchannel_count", "\nnote\nchannel_count"))},
        {"a token more on a line", Header(with("-i 16000", "-i 16000 Hz"))},
        {"a value missing", Header(with("-i 16000", "-i"))},
        {"a string of two words", Header(with("-s5 TIMIT", "-s5 TI IT"))},
        {"two tokens on the first line", "NIST_1A x\n   1024\n" + fields + "end_head\n"},
        {"a blank first line", "\nNIST_1A\n   1024\n" + fields + "end_head\n"},
        {"a size of two tokens", "NIST_1A\n   1024 1024\n" + fields + "end_head\n"},
        {"fields running on past the end mark", Header("sample_rate -i 8000\n") + "x y 7 a b 9\n"},
        {"a file that ends inside the fields", "NIST_1A\n   1024\ndatabase_id -s5 TIMIT\n"},
        {"no end mark", "NIST_1A\n   1024\n" + fields},
    };
    zoqtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string path = Write(dir, c.strText);
        CSphereHeader header;
        TIMITHEADER byTokens;
        const BOOL bRead = header.Read(path.c_str());
        // Both readings must agree on failure as well as on success. The fields are compared in
        // either case, so the values left behind by a failed reading have to match too.
        ASSERT_EQ(CSphereHeader::ReadByPosition(path.c_str(), &byTokens), bRead);
        const TIMITHEADER& read = header.GetTimitFields();
        EXPECT_EQ(Bytes(byTokens.strHeaderId), Bytes(read.strHeaderId));
        EXPECT_EQ(byTokens.lHeaderSize, read.lHeaderSize);
        EXPECT_EQ(Bytes(byTokens.strDatabaseId), Bytes(read.strDatabaseId));
        EXPECT_EQ(Bytes(byTokens.strDatabaseVersion), Bytes(read.strDatabaseVersion));
        EXPECT_EQ(Bytes(byTokens.strUtteranceId), Bytes(read.strUtteranceId));
        EXPECT_EQ(byTokens.lChannelCount, read.lChannelCount);
        EXPECT_EQ(byTokens.lSampleCount, read.lSampleCount);
        EXPECT_EQ(byTokens.lSampleRate, read.lSampleRate);
        EXPECT_EQ(byTokens.lSampleMin, read.lSampleMin);
        EXPECT_EQ(byTokens.lSampleMax, read.lSampleMax);
        EXPECT_EQ(byTokens.lBytesPerSample, read.lBytesPerSample);
        EXPECT_EQ(Bytes(byTokens.strByteFormat), Bytes(read.strByteFormat));
        EXPECT_EQ(byTokens.lSigBits, read.lSigBits);
        EXPECT_EQ(Bytes(byTokens.strMicrophone), Bytes(read.strMicrophone));
    }
}
