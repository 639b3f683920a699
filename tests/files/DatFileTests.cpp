// The header token reader: every tokenizing rule, under both failure
// policies and from both sources (a file opened by name, a buffered handle
// the caller holds), and the reader's open and close rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "files/DatFile.h"
#include "afx/FileException.h"
#include "files/DatFileException.h"
#include "win/FaultInjection.h"
#include "support/TestSupport.h"

using zoqtest::TempDir;

namespace {

// Runs short scripts of reads on CDatFile and compares the token, the number and the failure's
// cause after each one. A case holds a file's contents, the open mode and its steps; the small
// builder functions write the steps' expectations. RunStep turns a FALSE return and a thrown
// exception into one number, so the same table serves both policies and both sources. The later
// tests cover the caller's handle and calls made in the wrong state. Exceptions arrive by pointer,
// and the code that catches one must free it with Delete.
enum Op { token, restOfLine, number };

struct Step {
    Op op;
    const char* pszToken;  // the token afterwards (token reads)
    LONG lValue;  // the value afterwards (number reads)
    int nCause;  // 0: the read succeeds
};

// A number that no case expects from a successful read, so a failed read that wrote to its
// variable would show.
const LONG kUntouched = 4711;

Step Tok(const char* psz)
{
    return {token, psz, 0, 0};
}
Step Rest(const char* psz)
{
    return {restOfLine, psz, 0, 0};
}
Step Num(LONG l)
{
    return {number, "", l, 0};
}
// A failed token read does change the caller's string. By default it is expected to be empty; a
// binary string cut off by the end of the file leaves what was read, as in the case that leaves D.
Step TokFails(int nCause, const char* pszLeft = "")
{
    return {token, pszLeft, 0, nCause};
}
// Unlike a token read, a failed number read must leave the variable alone, even when some of its
// bytes were there.
Step NumFails(int nCause)
{
    return {number, "", kUntouched, nCause};
}

// Runs one read; the failure's cause, 0 on success. Under the FALSE policy
// the cause is only known to be nonzero.
int RunStep(CDatFile& dat, const Step& step, CString& strToken, LONG& lValue)
{
    try {
        BOOL bOk = step.op == number ? dat.ReadLong(&lValue) : dat.ReadString(strToken, step.op == restOfLine);
        return bOk ? 0 : -1;
    } catch (CDatFileException* e) {
        // The cause is copied before Delete, which frees the object. Exceptions of other classes
        // are not caught here and fail the test.
        int nCause = e->m_cause;
        e->Delete();
        return nCause;
    }
}

// The contents are a std::string, so that binary cases can hold zero bytes; those pass the length,
// since a plain literal would end at the first zero.
struct Case {
    const char* name;
    std::string contents;
    int nMode;
    std::vector<Step> steps;
};

}  // namespace

TEST(DatFile, TokenizingRulesUnderBothPolicies)
{
    using E = CDatFileException;
    // Some rules are easy to miss. A closing quote ends a token without a blank: "ab"cd gives ab,
    // then cd. The line is cut at a comment before quotes count, so "a // b" c gives a, and the
    // next token is on the following line. A number takes a whole word, so 12abc gives 12 and abc
    // gives 0. Binary integers have four bytes, low byte first: 10 27 00 00 in hex is 10000.
    const Case cases[] = {
        {"blank and comment lines are skipped",
         "   \n\t\n// header follows\n\nalpha\n",
         DATFILE_TEXT,
         {Tok("alpha"), TokFails(E::noMoreLines)}},
        {"words, tag and a number before a comment",
         "alpha -i 16000 // from the recorder\n",
         DATFILE_TEXT,
         {Tok("alpha"), Tok("-i"), Num(16000), TokFails(E::noMoreLines)}},
        {"quoted phrase then a word", "\"two words\" third\n", DATFILE_TEXT, {Tok("two words"), Tok("third")}},
        {"quoted phrase without closing quote",
         "\"no closing quote here\nnext\n",
         DATFILE_TEXT,
         {Tok("no closing quote here"), Tok("next")}},
        {"two quotes side by side", "\"\" after\n", DATFILE_TEXT, {Tok(""), Tok("after")}},
        {"trailing quote is dropped", "abc\"\n", DATFILE_TEXT, {Tok("abc")}},
        {"trailing quote of a rest of line is dropped", "x abc def\"\n", DATFILE_TEXT, {Tok("x"), Rest("abc def")}},
        {"text right after a closing quote",
         "\"ab\"cd \t\"e f\"\n",
         DATFILE_TEXT,
         {Tok("ab"), Tok("cd"), Tok("e f"), TokFails(E::noMoreLines)}},
        {"a lone quote", "\"\nnext\n", DATFILE_TEXT, {Tok(""), Tok("next")}},
        {"a comment right after a closing quote", "\"a b\"// c\n", DATFILE_TEXT, {Tok("a b"), TokFails(E::noMoreLines)}},
        {"tabs and runs of blanks", "a\tb     c \t d\n", DATFILE_TEXT, {Tok("a"), Tok("b"), Tok("c"), Tok("d")}},
        {"rest of line", "alpha -i 1\nbeta\n", DATFILE_TEXT, {Tok("alpha"), Rest("-i 1"), Rest("beta")}},
        {"rest of line starting with a quote",
         "\"quoted part\" tail\n",
         DATFILE_TEXT,
         {Rest("quoted part"), Rest("tail")}},
        {"a token never runs onto the next line",
         "one\ntwo three\n",
         DATFILE_TEXT,
         {Tok("one"), Tok("two"), Tok("three")}},
        {"a comment starts inside quotes too", "\"a // b\" c\nnext\n", DATFILE_TEXT, {Tok("a"), Tok("next")}},
        {"carriage returns and a last line without line feed",
         "one\r\n  two  \r\nthree",
         DATFILE_TEXT,
         {Tok("one"), Tok("two"), Tok("three"), TokFails(E::noMoreLines)}},
        {"numbers as atol reads them",
         "12abc abc -7 +42 -0 007\n",
         DATFILE_TEXT,
         {Num(12), Num(0), Num(-7), Num(42), Num(0), Num(7)}},
        {"numbers out of range saturate",
         "99999999999 -99999999999 2147483647 -2147483648 2147483648\n",
         DATFILE_TEXT,
         {Num(INT32_MAX), Num(INT32_MIN), Num(INT32_MAX), Num(INT32_MIN), Num(INT32_MAX)}},
        {"number after the end", "5\n", DATFILE_TEXT, {Num(5), NumFails(E::noMoreLines), TokFails(E::noMoreLines)}},
        {"empty file", "", DATFILE_TEXT, {TokFails(E::noMoreLines)}},
        {"binary strings", std::string("AB\0D", 4), DATFILE_BINARY, {Tok("AB"), TokFails(E::endOfData, "D")}},
        {"binary strings ignore lines", std::string("a b\nc\0", 6), DATFILE_BINARY, {Rest("a b\nc")}},
        {"binary integers",
         std::string("\x10\x27\0\0\xFF\xFF\xFF\xFF\x01\x02\x03", 11),
         DATFILE_BINARY,
         {Num(10000), Num(-1), NumFails(E::endOfData)}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Four runs for each case: by name and through a handle, each with a FALSE return and with
        // exceptions. The results must not depend on the source.
        for (const auto& [bHandle, bThrow] :
             {std::pair{false, FALSE}, std::pair{false, TRUE}, std::pair{true, FALSE}, std::pair{true, TRUE}}) {
            SCOPED_TRACE(std::string(c.name) + (bThrow ? " (throwing)" : " (returning FALSE)") +
                         (bHandle ? " through a handle" : " by name"));
            const std::string path = dir.File("tokens.txt");
            zoqtest::WriteBytes(path, std::vector<uint8_t>(c.contents.begin(), c.contents.end()));
            // A new reader for each run, since the policy is fixed in the constructor and nothing
            // may be left from the run before.
            CDatFile dat(bThrow);
            HMMIO hmmio = bHandle ? mmioOpen(const_cast<LPSTR>(path.c_str()), NULL, MMIO_READ) : NULL;
            ASSERT_TRUE(bHandle ? dat.Open(hmmio, c.nMode) : dat.Open(path.c_str(), c.nMode));
            for (const Step& step : c.steps) {
                // Both variables are reset for each step, so a value left by an earlier step
                // cannot pass for this one's.
                CString strToken = "untouched";
                LONG lValue = kUntouched;
                int nCause = RunStep(dat, step, strToken, lValue);
                // The exact cause can be compared just in the throwing runs; a FALSE return comes
                // out of RunStep as -1.
                if (step.nCause == 0)
                    EXPECT_EQ(0, nCause);
                else
                    EXPECT_EQ(bThrow ? step.nCause : -1, nCause);
                // Checked after failures too: the number must then still be kUntouched, and the
                // string what the step says is left.
                if (step.op == number)
                    EXPECT_EQ(step.lValue, lValue);
                else
                    EXPECT_STREQ(step.pszToken, strToken);
            }
            // The end of the file leaves the reader open.
            CString strToken;
            LONG lValue = kUntouched;
            EXPECT_NE(E::notOpen, RunStep(dat, Tok(""), strToken, lValue));
            // The reader is closed before the handle it reads from. That mmioClose then succeeds
            // shows the reader had not closed the handle itself.
            dat.Close();
            if (hmmio != NULL) {
                EXPECT_EQ(0u, mmioClose(hmmio, 0));
            }
        }
    }
}

// Read through a handle, from where the handle stands; a failed read of the
// handle fails the read; Close leaves the handle the caller's.
TEST(DatFile, ReadsThroughTheCallersHandle)
{
    using E = CDatFileException;
    TempDir dir;
    const std::string path = dir.File("a.txt");
    zoqtest::WriteBytes(path, {'x', ' ', 'y', '\n', 'z', '\n'});
    CDatFile dat(TRUE);
    try {
        // The cast picks the overload that takes a handle; a bare NULL could also mean the file
        // name.
        dat.Open(static_cast<HMMIO>(NULL), DATFILE_TEXT);
        ADD_FAILURE() << "a NULL handle opened";
    } catch (CDatFileException* e) {
        EXPECT_EQ(E::cannotOpen, e->m_cause);
        e->Delete();
    }
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(path.c_str()), NULL, MMIO_READ);
    ASSERT_NE(nullptr, hmmio);
    // Skips the x and the blank, so the first token has to be y if reading starts where the handle
    // stands.
    ASSERT_EQ(2, mmioSeek(hmmio, 2, SEEK_SET));
    ASSERT_TRUE(dat.Open(hmmio, DATFILE_TEXT));
    CString strToken;
    ASSERT_TRUE(dat.ReadString(strToken, FALSE));
    EXPECT_STREQ("y", strToken);
    EXPECT_TRUE(dat.Close());
    char ch = 0;
    // Goes back to the start explicitly, so the check does not depend on how far the reader had
    // read ahead.
    EXPECT_EQ(0, mmioSeek(hmmio, 0, SEEK_SET));
    EXPECT_EQ(1, mmioRead(hmmio, &ch, 1)) << "the handle stays open";
    EXPECT_EQ('x', ch);

    zoq::fault::Arm("mmioRead", 1);
    // This open succeeds with the fault already armed, so the failure falls in ReadString, where
    // the try block waits for it.
    ASSERT_TRUE(dat.Open(hmmio, DATFILE_TEXT));
    try {
        dat.ReadString(strToken, FALSE);
        ADD_FAILURE() << "a failed read gave a token";
    } catch (CException* e) {
        // A failing handle is reported as a CFileException, not as one of the reader's own causes,
        // hence the catch by the common base class.
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
        e->Delete();
    }
    // No armed fault may remain for the calls and tests that follow.
    zoq::fault::Reset();
    dat.Close();
    EXPECT_EQ(0u, mmioClose(hmmio, 0));
}

TEST(DatFile, OpenAndCloseRules)
{
    using E = CDatFileException;
    TempDir dir;
    const std::string path = dir.File("a.txt");
    zoqtest::WriteBytes(path, {'x', ' ', 'y', '\n'});
    for (BOOL bThrow : {FALSE, TRUE}) {
        SCOPED_TRACE(bThrow);
        // The same scheme as RunStep for any call: 0 for success, -1 for a FALSE return, otherwise
        // the exception's cause. It lets Open be tested like the reads.
        auto cause = [&](auto fn) {
            try {
                return fn() ? 0 : -1;
            } catch (CDatFileException* e) {
                int n = e->m_cause;
                e->Delete();
                return n;
            }
        };
        auto expected = [&](int n) { return bThrow ? n : -1; };
        CDatFile dat(bThrow);
        CString strToken;
        LONG lValue = 0;
        EXPECT_EQ(expected(E::notOpen), cause([&] { return dat.ReadString(strToken, FALSE); }));
        EXPECT_EQ(expected(E::notOpen), cause([&] { return dat.ReadLong(&lValue); }));
        EXPECT_EQ(expected(E::cannotOpen), cause([&] { return dat.Open(dir.File("missing").c_str(), DATFILE_TEXT); }));
        // A directory exists but is no file to read, and it gets the same cause as a missing file.
        EXPECT_EQ(expected(E::cannotOpen), cause([&] { return dat.Open(dir.Path().c_str(), DATFILE_TEXT); }));
        EXPECT_EQ(expected(E::badOpenMode), cause([&] { return dat.Open(path.c_str(), 3); }));
        // Three opens have failed before this one, and none of them has left the reader open.
        EXPECT_EQ(0, cause([&] { return dat.Open(path.c_str(), DATFILE_TEXT); }));
        EXPECT_EQ(0, cause([&] { return dat.ReadString(strToken, FALSE); }));
        // The refused second open must not disturb the first: the next read goes on in the same
        // line and gives y, not x.
        EXPECT_EQ(expected(E::alreadyOpen), cause([&] { return dat.Open(path.c_str(), DATFILE_BINARY); }));
        EXPECT_EQ(0, cause([&] { return dat.ReadString(strToken, FALSE); }));
        EXPECT_STREQ("y", strToken);
        EXPECT_TRUE(dat.Close());
        // Closing a reader that is already closed succeeds and does nothing the test could see.
        EXPECT_TRUE(dat.Close());
        EXPECT_EQ(expected(E::notOpen), cause([&] { return dat.ReadString(strToken, FALSE); }));
        // Reopened, it starts from the beginning with nothing left of the
        // last line.
        EXPECT_EQ(0, cause([&] { return dat.Open(path.c_str(), DATFILE_TEXT); }));
        EXPECT_EQ(0, cause([&] { return dat.ReadString(strToken, FALSE); }));
        EXPECT_STREQ("x", strToken);
    }
}

TEST(DatFile, ExceptionRuntimeClass)
{
    CDatFileException* e = new CDatFileException(CDatFileException::endOfData);
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_STREQ("CDatFileException", e->GetRuntimeClass()->m_lpszClassName);
    EXPECT_EQ(RUNTIME_CLASS(CException), e->GetRuntimeClass()->m_pBaseClass);
    // There is no creation function, so objects of this class cannot be made through its runtime
    // class.
    EXPECT_EQ(nullptr, e->GetRuntimeClass()->m_pfnCreateObject);
    // Pins the number behind endOfData, so a change in the order of the causes shows here.
    EXPECT_EQ(7, e->m_cause);
    e->Delete();
}
