// CString: construction, sub-strings, search, trimming, formatting, buffers,
// and storage that runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "afx/MemoryException.h"
#include "afx/String.h"
#include "win/FaultInjection.h"

namespace {

struct StringCase {
    const char* name;
    // Run by ExpectCases, not when the table is built. It is a std::function because some rows
    // capture a local string, which a plain function pointer cannot do.
    std::function<CString()> make;
    std::string expected;
};

// Checks the length and the terminator separately. The first comparison takes GetLength()
// characters, the second counts up to the first zero byte, so a length that does not match the
// text shows in one of them. Expected texts must not contain a zero byte.
void ExpectCases(const std::vector<StringCase>& cases)
{
    for (const StringCase& c : cases) {
        const CString result = c.make();
        EXPECT_EQ(std::string((LPCTSTR)result, static_cast<size_t>(result.GetLength())), c.expected) << c.name;
        EXPECT_EQ(std::strlen(result), c.expected.size()) << c.name << ": terminator";
    }
}

TEST(AfxString, ConstructionAndAssignment)
{
    ExpectCases({
        {"default", [] { return CString(); }, ""},
        {"text", [] { return CString("abc"); }, "abc"},
        {"null text", [] { return CString(static_cast<LPCSTR>(NULL)); }, ""},
        {"counted", [] { return CString("abcdef", 3); }, "abc"},
        {"negative count", [] { return CString("abcdef", -1); }, ""},
        {"repeated char", [] { return CString('x', 3); }, "xxx"},
        {"char repeated zero times", [] { return CString('x', 0); }, ""},
        {"copy",
         [] {
             CString s("abc");
             return CString(s);
         },
         "abc"},
        {"assign char",
         [] {
             CString s("abc");
             s = 'z';
             return s;
         },
         "z"},
        {"assign shorter text",
         [] {
             // The old text is longer than the new one, so a missing terminator would let its tail
             // show through.
             CString s("abcdef");
             s = "xy";
             return s;
         },
         "xy"},
        {"assign null",
         [] {
             CString s("abc");
             s = static_cast<LPCSTR>(NULL);
             return s;
         },
         ""},
        {"assign empty",
         [] {
             CString s("abc");
             s = CString();
             return s;
         },
         ""},
        {"assign own tail",
         [] {
             CString s("abcdef");
             // The source lies inside the string's own buffer. Its characters and length have to
             // be taken before that buffer is overwritten or released.
             s = (LPCTSTR)s + 2;
             return s;
         },
         "cdef"},
        {"self-assign",
         [] {
             CString s("abc");
             // Source and target are one object here, so releasing the old storage before copying
             // would lose the text.
             const CString& r = s;
             s = r;
             return s;
         },
         "abc"},
        {"append text and char",
         [] {
             CString s("ab");
             s += "cd";
             s += 'e';
             return s;
         },
         "abcde"},
        {"append itself",
         [] {
             CString s("ab");
             // First appends the object to itself, giving "abab", then its raw text, giving
             // "abababab". In both cases growing may replace the storage that the source points
             // into.
             s += s;
             s += (LPCTSTR)s;
             return s;
         },
         "abababab"},
        {"append null",
         [] {
             CString s("ab");
             s += static_cast<LPCSTR>(NULL);
             return s;
         },
         "ab"},
        {"text + string", [] { return "pre" + CString("fix"); }, "prefix"},
        {"string + text", [] { return CString("pre") + "fix"; }, "prefix"},
        {"string + string", [] { return CString("a") + CString("b"); }, "ab"},
        {"char + string, string + char", [] { return '<' + CString("x") + '>'; }, "<x>"},
        {"empty",
         [] {
             CString s("abc");
             s.Empty();
             return s;
         },
         ""},
        {"upper",
         [] {
             CString s("MiXed 1!");
             s.MakeUpper();
             return s;
         },
         "MIXED 1!"},
        {"lower",
         [] {
             CString s("MiXed 1!");
             s.MakeLower();
             return s;
         },
         "mixed 1!"},
    });
}

TEST(AfxString, GrowsPastEveryCapacity)
{
    CString s;
    std::string expected;
    // Appends one character at a time, so growth is crossed wherever the capacities happen to lie.
    // The letters cycle through the alphabet, and std::string keeps the expected text alongside,
    // so a lost or shifted piece shows.
    for (int i = 0; i < 5000; ++i) {
        s += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(std::string((LPCTSTR)s), expected);
    EXPECT_EQ(s.GetLength(), 5000);
}

TEST(AfxString, SubStringsClampTheirCounts)
{
    // Constant, and captured by reference in the rows below. Counts below 0 give an empty string
    // and counts too large stop at the end. A negative start in Mid becomes 0 with the count
    // unchanged: Mid(-3, 2) is "he".
    const CString s("hello");
    ExpectCases({
        {"Left(2)", [&] { return s.Left(2); }, "he"},
        {"Left(0)", [&] { return s.Left(0); }, ""},
        {"Left(-1)", [&] { return s.Left(-1); }, ""},
        {"Left past the end", [&] { return s.Left(9); }, "hello"},
        {"Right(3)", [&] { return s.Right(3); }, "llo"},
        {"Right past the start", [&] { return s.Right(9); }, "hello"},
        {"Right(-2)", [&] { return s.Right(-2); }, ""},
        {"Mid(1, 3)", [&] { return s.Mid(1, 3); }, "ell"},
        {"Mid(3)", [&] { return s.Mid(3); }, "lo"},
        {"Mid count past the end", [&] { return s.Mid(4, 10); }, "o"},
        {"Mid start past the end", [&] { return s.Mid(9, 2); }, ""},
        {"Mid negative start", [&] { return s.Mid(-3, 2); }, "he"},
        {"Mid negative count", [&] { return s.Mid(2, -1); }, ""},
        {"Mid of empty", [] { return CString().Mid(0, 3); }, ""},
    });
}

TEST(AfxString, SearchGivesIndexOrMinusOne)
{
    // The 'o's are at 4 and 7, the blank at 5. A result counts from the beginning of the string
    // even when the search starts later, so Find("o", 5) is 7, not 2. FindOneOf("wd ") gives the
    // earliest match in the string, the blank at 5, not the first character of the set.
    const CString s("hello world");
    struct {
        const char* name;
        int actual;
        int expected;
    } cases[] = {
        {"Find char", s.Find('o'), 4},
        {"Find missing char", s.Find('z'), -1},
        {"Find text", s.Find("world"), 6},
        {"Find empty text", s.Find(""), 0},
        {"Find missing text", s.Find("worlds"), -1},
        {"Find null text", s.Find(static_cast<LPCSTR>(NULL)), -1},
        {"Find from start", s.Find("o", 5), 7},
        {"Find from past the last match", s.Find("o", 8), -1},
        {"Find from past the end", s.Find("o", 99), -1},
        {"Find from a negative start", s.Find("h", -4), 0},
        {"ReverseFind", s.ReverseFind('o'), 7},
        {"ReverseFind missing", s.ReverseFind('z'), -1},
        {"FindOneOf", s.FindOneOf("wd "), 5},
        {"FindOneOf none", s.FindOneOf("xyz"), -1},
        {"FindOneOf empty set", s.FindOneOf(""), -1},
        {"Find in empty", CString().Find('a'), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(AfxString, TrimRemovesTheSixWhitespaceCharacters)
{
    // Blanks between other characters stay. So do the bytes 0x01 and 0xA0, which are not among the
    // six, whatever the locale may say of them.
    struct {
        const char* input;
        const char* left;
        const char* right;
    } cases[] = {
        {" \t\r\n\v\fab c \t\r\n\v\f", "ab c \t\r\n\v\f", " \t\r\n\v\fab c"},
        {"   ", "", ""},
        {"", "", ""},
        {"x", "x", "x"},
        {"\x01x\x01", "\x01x\x01", "\x01x\x01"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const auto& c : cases) {
        CString left(c.input);
        left.TrimLeft();
        EXPECT_STREQ(left, c.left) << "TrimLeft of \"" << c.input << "\"";
        // Trimming has to correct the stored length together with the text.
        EXPECT_EQ(left.GetLength(), static_cast<int>(std::strlen(c.left)));
        CString right(c.input);
        right.TrimRight();
        EXPECT_STREQ(right, c.right) << "TrimRight of \"" << c.input << "\"";
        EXPECT_EQ(right.GetLength(), static_cast<int>(std::strlen(c.right)));
    }
}

TEST(AfxString, Format)
{
    CString s;
    s.Format("%d", 42);
    EXPECT_STREQ(s, "42");
    s.Format("%s:%d:%c", "ab", -7, 'z');
    EXPECT_STREQ(s, "ab:-7:z");
    s.Format("%0300d", 5);
    // 299 zeros and the 5: a result of this width must not be cut to a fixed buffer.
    EXPECT_EQ(s.GetLength(), 300);
    EXPECT_EQ(s.Right(2), CString("05"));
    // The arguments may be the string itself, short or long.
    s = "ab";
    // The arguments point into the buffer that is being replaced, so the old text has to stay
    // readable until the result is complete. The second round does the same with 200 characters
    // that become 400.
    s.Format("%s-%s", (LPCTSTR)s, (LPCTSTR)s);
    EXPECT_STREQ(s, "ab-ab");
    s = CString('q', 200);
    s.Format("%s%s", (LPCTSTR)s, (LPCTSTR)s);
    EXPECT_EQ(s, CString('q', 400));
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(AfxString, ComparisonsAndAccess)
{
    const CString abc("abc");
    EXPECT_EQ(abc.Compare("abc"), 0);
    EXPECT_LT(abc.Compare("abd"), 0);
    EXPECT_GT(abc.Compare("ab"), 0);
    EXPECT_EQ(abc.CompareNoCase("ABC"), 0);
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_TRUE(abc == CString("abc"));
    EXPECT_TRUE(abc != "abC");
    EXPECT_TRUE("x" != abc);
    EXPECT_TRUE(abc != CString());
    EXPECT_TRUE(CString("abc") < CString("abd"));
    EXPECT_FALSE(CString("b") < CString("abc"));

    CString s("abc");
    EXPECT_EQ(s[1], 'b');
    // Index 3 is the terminator's place and -1 lies before the text. Reading either gives '\0',
    // and the SetAt calls on them below change nothing, so only the 'X' arrives.
    EXPECT_EQ(s.GetAt(3), '\0');
    EXPECT_EQ(s.GetAt(-1), '\0');
    s.SetAt(0, 'X');
    s.SetAt(3, 'Y');
    s.SetAt(-1, 'Y');
    EXPECT_STREQ(s, "Xbc");
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_TRUE(CString().IsEmpty());
}

TEST(AfxString, DirectBufferAccess)
{
    CString s;
    std::strcpy(s.GetBuffer(10), "abc");
    // Without an argument ReleaseBuffer measures the text up to its terminator, here 3. Until it
    // is called the stored length does not follow what was written through the pointer.
    s.ReleaseBuffer();
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(s.GetLength(), 3);

    // Asking for 0 characters keeps the present text; the explicit length then cuts "abc" to "ab".
    s.GetBuffer(0);
    s.ReleaseBuffer(2);
    EXPECT_STREQ(s, "ab");

    // Sets the length at once, so no ReleaseBuffer follows. The memcpy writes no terminator; it
    // has to be there already.
    std::memcpy(s.GetBufferSetLength(4), "wxyz", 4);
    EXPECT_STREQ(s, "wxyz");
    EXPECT_EQ(s.GetLength(), 4);

    // A buffer filled without a terminator is measured only up to its size.
    LPSTR p = s.GetBuffer(8);
    std::memset(p, 'k', 8);
    s.ReleaseBuffer();
    // The buffer may be larger than the 8 characters asked for, and what lies after them is not
    // defined. Hence only a lower limit on the length and a check of the first 8.
    EXPECT_GE(s.GetLength(), 8);
    EXPECT_EQ(s.Left(8), CString('k', 8));

    CString empty;
    *empty.GetBuffer(0) = '\0';
    // Even an empty string has to give a buffer whose first byte can be written.
    empty.ReleaseBuffer();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(AfxString, ExhaustedStorageThrowsTheMemoryExceptionAndKeepsTheString)
{
    CString s("keep");
    // Built before the fault is armed, so that the append is the allocation that fails. Its 100
    // characters are meant to outgrow the storage of "keep".
    const CString more('x', 100);
    zoq::fault::Arm("Allocate", 1);
    bool bCaught = false;
    try {
        s += more;
    } catch (CException* e) {
        bCaught = e->IsKindOf(RUNTIME_CLASS(CMemoryException));
        e->Delete();
    }
    zoq::fault::Reset();
    EXPECT_TRUE(bCaught);
    // The append either happens completely or not at all: text and length are both as before.
    EXPECT_STREQ(s, "keep");
    EXPECT_EQ(s.GetLength(), 4);
}

}  // namespace
