// CFile and CStdioFile: opening (a folder refused), reading to the end,
// seeking, the errors that throw, closing, and text-mode lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "afx/File.h"
#include "afx/FileException.h"
#include "afx/StdioFile.h"
#include "support/TestSupport.h"

namespace {

// Built from iterators, so NUL and CR characters in text survive and the result compares byte for
// byte with what zoqtest::ReadBytes gives.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The cause of the CFileException* that action throws; -1 when it throws none.
template <class Action>
int FileExceptionCause(Action action)
{
    // Only a CFileException* is caught here. An exception of another type passes through and fails
    // the test that called.
    try {
        action();
    } catch (CFileException* e) {
        // The cause is copied out first, because Delete disposes of the exception object.
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// F_GETFD only reads the descriptor's flags, so asking changes nothing. The answer is about the
// number: if another open has reused it, it counts as open, so ask before opening anything else.
bool IsOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// gtest builds a new fixture for each test, so every test has its own folder and names such as
// ten.bin can repeat between tests.
class AfxFileTest : public ::testing::Test {
protected:
    // Writes content exactly as given, with no line-end translation. The line table below calls it
    // again and again with one name and relies on the old content being replaced.
    std::string MakeFile(const std::string& name, const std::string& content)
    {
        const std::string path = m_dir.File(name);
        zoqtest::WriteBytes(path, Bytes(content));
        return path;
    }

    zoqtest::TempDir m_dir;
};

// Each row goes through both CFile and CStdioFile, which must agree on the cause. POSIX itself
// lets a folder be opened for reading, so that row holds only if the class checks for folders.
TEST_F(AfxFileTest, OpenRefusesFoldersAndMissingFiles)
{
    const std::string folder = m_dir.Path().string();
    const std::string missing = m_dir.File("missing.wav");
    struct {
        const char* name;
        std::string path;
        UINT nFlags;
        int cause;
    } cases[] = {
        {"folder, read", folder, CFile::modeRead, CFileException::accessDenied},
        {"folder, write", folder, CFile::modeWrite, CFileException::accessDenied},
        {"folder, create", folder, CFile::modeCreate | CFile::modeWrite, CFileException::accessDenied},
        {"missing file", missing, CFile::modeRead, CFileException::fileNotFound},
        {"missing folder", m_dir.File("none/x.wav"), CFile::modeCreate | CFile::modeWrite,
         CFileException::fileNotFound},
        {"empty name", "", CFile::modeRead, CFileException::badPath},
    };
    for (const auto& c : cases) {
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(c.path.c_str(), c.nFlags, &error)) << c.name;
        EXPECT_EQ(error.m_cause, c.cause) << c.name;
        EXPECT_EQ(file.m_hFile, CFile::hFileNull) << c.name;
        // Without an error object the failure must still come back as FALSE, neither thrown nor
        // written through the null pointer.
        EXPECT_FALSE(file.Open(c.path.c_str(), c.nFlags, NULL)) << c.name;

        CStdioFile stdio;
        CFileException stdioError;
        EXPECT_FALSE(stdio.Open(c.path.c_str(), c.nFlags | CFile::typeBinary, &stdioError)) << c.name;
        EXPECT_EQ(stdioError.m_cause, c.cause) << c.name;
        EXPECT_EQ(stdio.m_pStream, nullptr) << c.name;
    }
    // A constructor has no result to return, so the same refusals must arrive as thrown
    // exceptions.
    EXPECT_EQ(FileExceptionCause([&] { CFile file(folder.c_str(), CFile::modeRead); }), CFileException::accessDenied);
    EXPECT_EQ(FileExceptionCause([&] { CFile file(missing.c_str(), CFile::modeRead); }), CFileException::fileNotFound);
}

TEST_F(AfxFileTest, APipeWithNoWriterOpensAtOnceAndReadsAsEmpty)
{
    // Before, the open waited for ever for a writer that never came.
    const std::string fifo = m_dir.File("fifo");
    // A plain blocking open of a FIFO for reading waits until some process opens it for writing,
    // and nothing here does.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));

    CFile file;
    ASSERT_TRUE(file.Open(fifo.c_str(), CFile::modeRead));
    char buffer[4];
    // With no writer at the other end, a read reports the end of the file: 0 bytes and no error.
    EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
    file.Close();

    CStdioFile text;
    ASSERT_TRUE(text.Open(fifo.c_str(), CFile::modeRead | CFile::typeText));
    CString line;
    EXPECT_FALSE(text.ReadString(line));
    text.Close();

    // Both readers are closed by now, so the FIFO has no reader. An open for writing must then
    // fail instead of waiting for one, which is why the Close calls above matter.
    CFile writer;
    EXPECT_FALSE(writer.Open(fifo.c_str(), CFile::modeWrite));
}

TEST_F(AfxFileTest, ReadGivesWhatIsThereAndSeekMoves)
{
    const std::string path = MakeFile("ten.bin", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    // The refused second open must leave the first file untouched; the reads that follow still use
    // it.
    EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead)) << "already open";
    EXPECT_EQ(file.GetFilePath(), CString(path.c_str()));
    EXPECT_EQ(file.GetLength(), 10u);
    char buf[16] = {};
    EXPECT_EQ(file.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(file.GetPosition(), 4u);
    // From position 4 of 10 only 6 bytes remain, so a request for 16 gives 6, and the next one
    // gives 0 rather than an error.
    EXPECT_EQ(file.Read(buf, 16), 6u) << "fewer at the end";
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(file.Read(buf, 16), 0u);

    // The moves build on each other: 2 from the start, 2 + 3 = 5, then 10 - 1 = 9 from the end.
    EXPECT_EQ(file.Seek(2, CFile::begin), 2);
    EXPECT_EQ(file.Seek(3, CFile::current), 5);
    EXPECT_EQ(file.Seek(-1, CFile::end), 9);
    EXPECT_EQ(file.SeekToEnd(), 10u);
    file.SeekToBegin();
    EXPECT_EQ(file.Read(buf, 1), 1u);
    EXPECT_EQ(buf[0], '0');
    EXPECT_EQ(file.Seek(20, CFile::begin), 20) << "past the end is allowed";
    EXPECT_EQ(file.Read(buf, 1), 0u);
}

TEST_F(AfxFileTest, ReadAndSeekErrorsThrow)
{
    const std::string path = MakeFile("ten.bin", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    // Position 5 makes the next seek land one byte before the start: 5 - 6 = -1. From the end, -11
    // does the same: 10 - 11 = -1.
    file.Seek(5, CFile::begin);
    EXPECT_EQ(FileExceptionCause([&] { file.Seek(-6, CFile::current); }), CFileException::badSeek);
    EXPECT_EQ(FileExceptionCause([&] { file.Seek(-1, CFile::begin); }), CFileException::badSeek);
    EXPECT_EQ(FileExceptionCause([&] { file.Seek(-11, CFile::end); }), CFileException::badSeek);
    // 7 is none of the three origins begin, current and end.
    EXPECT_EQ(FileExceptionCause([&] { file.Seek(0, 7); }), CFileException::badSeek);
    EXPECT_EQ(file.GetPosition(), 5u) << "a refused seek does not move";
    EXPECT_EQ(FileExceptionCause([&] { file.Write("x", 1); }), CFileException::invalidFile);

    CFile writeOnly;
    ASSERT_TRUE(writeOnly.Open(m_dir.File("out.bin").c_str(), CFile::modeCreate | CFile::modeWrite));
    char buf[4];
    EXPECT_EQ(FileExceptionCause([&] { writeOnly.Read(buf, sizeof buf); }), CFileException::invalidFile);

    CFile closed;
    EXPECT_EQ(FileExceptionCause([&] { closed.Read(buf, sizeof buf); }), CFileException::invalidFile);
    EXPECT_EQ(FileExceptionCause([&] { closed.GetLength(); }), CFileException::invalidFile);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    CFile pipeEnd;
    // The descriptor is put in by hand because a pipe has no position, which makes even a forward
    // seek fail. Abort then gives back the read end, so only the write end is closed separately.
    pipeEnd.m_hFile = fds[0];
    EXPECT_EQ(FileExceptionCause([&] { pipeEnd.Seek(1, CFile::current); }), CFileException::badSeek);
    pipeEnd.Abort();
    ::close(fds[1]);
}

TEST_F(AfxFileTest, ReadAtReadsAtThePositionAndKeepsNothingOpen)
{
    const std::string path = MakeFile("ten.bin", "0123456789");
    // dup returns the lowest free number, which the next open will get too. Closing it at once
    // frees it, so if it is in use after the ReadAt calls, one of them left its file open. This
    // needs descriptor 0 to be open.
    const int nNextDescriptor = ::dup(0);
    ::close(nNextDescriptor);
    char buf[16] = {};
    EXPECT_EQ(4, CFile::ReadAt(path.c_str(), 3, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(3, CFile::ReadAt(path.c_str(), 7, buf, 16)) << "fewer at the end";
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_EQ(0, CFile::ReadAt(path.c_str(), 20, buf, 4)) << "past the end";
    // -1 means the file could not be opened or the offset was negative, which keeps it apart from
    // the 0 given past the end.
    EXPECT_EQ(-1, CFile::ReadAt(m_dir.File("missing").c_str(), 0, buf, 4));
    EXPECT_EQ(-1, CFile::ReadAt(m_dir.Path().string().c_str(), 0, buf, 4)) << "a folder";
    EXPECT_EQ(-1, CFile::ReadAt(path.c_str(), -1, buf, 4));
    EXPECT_FALSE(IsOpenDescriptor(nNextDescriptor)) << "every open was closed";

    // A pipe with no writer neither hangs the open nor reads as data.
    const std::string fifo = m_dir.File("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Here the open succeeds but the positioning fails, so the call throws instead of returning
    // -1. The descriptor must be closed on that path as well.
    EXPECT_EQ(FileExceptionCause([&] { CFile::ReadAt(fifo.c_str(), 0, buf, 4); }), CFileException::badSeek);
    EXPECT_FALSE(IsOpenDescriptor(nNextDescriptor));
}

TEST_F(AfxFileTest, WriteCreateTruncateAndClose)
{
    const std::string path = m_dir.File("out.bin");
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        file.Write("abcdef", 6);
        file.Close();
        file.Close();  // closing twice is harmless
    }
    EXPECT_EQ(zoqtest::ReadBytes(path), Bytes("abcdef"));
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(file.GetLength(), 6u);
        // The file opens at position 0 with its 6 bytes kept, so without this seek "gh" would
        // overwrite "ab". No Close follows: leaving the scope has to be enough.
        file.Seek(0, CFile::end);
        file.Write("gh", 2);
    }
    EXPECT_EQ(zoqtest::ReadBytes(path), Bytes("abcdefgh"));
    {
        // Without modeNoTruncate the open itself empties the file, though nothing is written.
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(file.GetLength(), 0u);
    }
    EXPECT_TRUE(zoqtest::ReadBytes(path).empty());
}

TEST_F(AfxFileTest, AbortAndDestructorClose)
{
    const std::string path = MakeFile("ten.bin", "0123456789");
    // Kept outside the scope so that the number can still be tested once the object is gone.
    int fd;
    {
        CFile file(path.c_str(), CFile::modeRead);
        fd = file.m_hFile;
        ASSERT_TRUE(IsOpenDescriptor(fd));
    }
    EXPECT_FALSE(IsOpenDescriptor(fd)) << "the destructor closes";

    CFile file(path.c_str(), CFile::modeRead);
    fd = file.m_hFile;
    file.Abort();
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_EQ(file.m_hFile, CFile::hFileNull);
    // Aborting a file that is already closed must do nothing.
    file.Abort();

    CStdioFile stdio;
    ASSERT_TRUE(stdio.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    EXPECT_FALSE(stdio.Open(path.c_str(), CFile::modeRead | CFile::typeText)) << "already open";
    fd = stdio.m_hFile;
    stdio.Abort();
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_EQ(stdio.m_pStream, nullptr);
    {
        CStdioFile scoped;
        ASSERT_TRUE(scoped.Open(path.c_str(), CFile::modeRead | CFile::typeText));
        fd = scoped.m_hFile;
    }
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead)) << "an aborted file opens again";
}

// Reads until ReadString returns FALSE; a last line without a line feed still counts. The "stale"
// start value shows that the string is cleared even for an empty file, where no read succeeds.
// Lines are copied by length, so a NUL inside one is kept.
std::vector<std::string> ReadLines(CStdioFile& file)
{
    std::vector<std::string> lines;
    CString line("stale");
    while (file.ReadString(line))
        lines.emplace_back((LPCTSTR)line, static_cast<size_t>(line.GetLength()));
    EXPECT_TRUE(line.IsEmpty()) << "at the end the string is empty";
    return lines;
}

TEST_F(AfxFileTest, ReadStringGivesLinesWithoutTheirEnds)
{
    const std::string longLine(100000, 'L');
    // Only a line feed ends a line. Text mode also drops a CR directly before it, so "x\ry\r\n\r"
    // gives "x\ry" and then "\r", while binary mode keeps that CR. An empty file has no lines, but
    // a single "\n" has one empty line. The NUL row passes its length, as the literal would
    // otherwise stop at the NUL.
    struct {
        const char* name;
        std::string content;
        UINT nType;
        std::vector<std::string> lines;
    } cases[] = {
        {"text, CR LF", "a\r\nbc\r\n\r\nlast", CFile::typeText, {"a", "bc", "", "last"}},
        {"text, LF", "a\nb\n", CFile::typeText, {"a", "b"}},
        {"text, lone CR stays", "x\ry\r\n\r", CFile::typeText, {"x\ry", "\r"}},
        {"text, default mode", "a\r\nb", 0, {"a", "b"}},
        {"binary keeps CR", "a\r\nb\r\n", CFile::typeBinary, {"a\r", "b\r"}},
        {"empty file", "", CFile::typeText, {}},
        {"one empty line", "\n", CFile::typeText, {""}},
        {"a NUL inside", std::string("a\0b\n", 4), CFile::typeText, {std::string("a\0b", 3)}},
        {"a long line", longLine + "\r\nend", CFile::typeText, {longLine, "end"}},
    };
    for (const auto& c : cases) {
        const std::string path = MakeFile("lines.txt", c.content);
        CStdioFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | c.nType)) << c.name;
        EXPECT_EQ(ReadLines(file), c.lines) << c.name;
    }
}

TEST_F(AfxFileTest, TextModeReadTurnsCrLfIntoLf)
{
    const std::string path = MakeFile("text.txt", "a\r\nb\rc\r\n");
    CStdioFile text;
    ASSERT_TRUE(text.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    char buf[16];
    // The 8 bytes come back as 6 characters: both CR LF pairs lose their CR, while the lone CR
    // after b stays.
    const UINT nText = text.Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, nText), "a\nb\rc\n");

    CStdioFile binary;
    ASSERT_TRUE(binary.Open(path.c_str(), CFile::modeRead | CFile::typeBinary));
    const UINT nBinary = binary.Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, nBinary), "a\r\nb\rc\r\n");
    EXPECT_EQ(binary.GetLength(), 8u);
    EXPECT_EQ(binary.Seek(2, CFile::begin), 2);
    EXPECT_EQ(binary.GetPosition(), 2u);
    // 2 - 3 = -1 lies before the start, and the refused seek must leave the position at 2.
    EXPECT_EQ(FileExceptionCause([&] { binary.Seek(-3, CFile::current); }), CFileException::badSeek);
    EXPECT_EQ(binary.GetPosition(), 2u);
}

TEST_F(AfxFileTest, ReadStringIntoABufferKeepsTheLineFeed)
{
    const std::string path = MakeFile("text.txt", "abcdef\r\nz");
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    char buf[8];
    // The size counts the terminating NUL, so 4 gives three characters and the next call goes on
    // within the same line. There the CR LF arrives as one kept line feed; "z" has none because
    // the file ends first.
    EXPECT_STREQ(file.ReadString(buf, 4), "abc");
    EXPECT_STREQ(file.ReadString(buf, sizeof buf), "def\n");
    EXPECT_STREQ(file.ReadString(buf, sizeof buf), "z");
    EXPECT_EQ(file.ReadString(buf, sizeof buf), nullptr);
}

TEST_F(AfxFileTest, StdioWriteAndReadErrors)
{
    const std::string path = m_dir.File("out.txt");
    {
        CStdioFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText));
        file.WriteString("one\n");
        file.Write("two", 3);
        // "one\n" and "two" make 4 + 3 = 7 bytes, counted before Close.
        EXPECT_EQ(file.GetLength(), 7u) << "what is buffered counts";
        CString line;
        // Reading a stream opened only for writing must throw, since a FALSE would look like the
        // end of the file. The same holds after Close.
        EXPECT_EQ(FileExceptionCause([&] { file.ReadString(line); }), CFileException::invalidFile);
        file.Close();
        EXPECT_EQ(FileExceptionCause([&] { file.ReadString(line); }), CFileException::invalidFile);
    }
    // The line feed is written as it is, with no CR added in text mode.
    EXPECT_EQ(zoqtest::ReadBytes(path), Bytes("one\ntwo"));
}

}  // namespace
