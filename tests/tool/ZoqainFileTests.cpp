// zoqain on sound files: the floats of "blocks --raw" against an independent
// computation, the report formats, "convert" and "info".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ReferenceBlocks.h"
#include "ToolRun.h"
#include "support/ShortenEncoder.h"
#include "support/TestSupport.h"

using namespace zoqtool;

namespace {

// Each float is built from four bytes, lowest first, and then copied as a bit pattern, so the
// result does not depend on the byte order of the machine that runs the test. For example, the
// bytes 00 00 80 3F become 0x3F800000, which is 1.0.
std::vector<float> ReadFloats(const std::string& strPath)
{
    const std::vector<uint8_t> bytes = zoqtest::ReadBytes(strPath);
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        // The top byte is cast before its shift because a uint8_t promotes to int, and a byte of
        // 0x80 or more shifted by 24 would run into the sign bit. The lower three fit in an int as
        // they are.
        const uint32_t nBits = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                               static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
        std::memcpy(&values[i], &nBits, 4);
    }
    // The division above drops one to three stray bytes at the end, so a file that is not whole
    // floats is reported here. It is EXPECT and not ASSERT because a fatal assertion cannot be
    // used in a function that returns a value.
    EXPECT_EQ(0u, bytes.size() % 4);
    return values;
}

// Bit for bit, so that -0.0 and 0.0 or a last-place rounding count.
void ExpectSameBits(const std::vector<float>& expected, const std::vector<float>& actual)
{
    // The sizes must match before the loop, which indexes both vectors by the length of the first.
    // A fatal failure leaves only this helper, and the calling test goes on with its next
    // statement.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        uint32_t nExpected, nActual;
        std::memcpy(&nExpected, &expected[i], 4);
        std::memcpy(&nActual, &actual[i], 4);
        // Stopping at the first difference keeps one shifted sample from printing a message for
        // each float after it.
        ASSERT_EQ(nExpected, nActual) << "float " << i << ": expected " << expected[i] << ", got " << actual[i];
    }
}

// Reads signed 16-bit little-endian samples from byte nHeader to the end, ignoring an odd last
// byte. nHeader must not exceed the size: the subtraction is unsigned and would wrap to a huge
// count, so check the file size first where a short file is possible.
std::vector<int16_t> SamplesAfter(const std::vector<uint8_t>& bytes, size_t nHeader)
{
    std::vector<int16_t> samples((bytes.size() - nHeader) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[nHeader + 2 * i] | bytes[nHeader + 2 * i + 1] << 8);
    return samples;
}

// One run of the parameterized test. nBlockSamples has to agree with the sample's rate and pszMs,
// since nothing computes it: 8000 Hz for 20 ms is 160, 16000 Hz for 30 ms is 480, 8000 Hz for 7 ms
// is 56. The duration is text because it goes to the command line and into the test's name.
struct RawCase {
    const char* pszSample;
    const char* pszMs;
    size_t nBlockSamples;
};

class BlocksRaw : public ::testing::TestWithParam<RawCase> {};

TEST_P(BlocksRaw, FloatsAreTheMeanRemovedBlocksBitForBit)
{
    const RawCase& c = GetParam();
    zoqtest::TempDir dir;
    const std::string strRaw = dir.File("blocks.f32");
    const ToolResult result = RunZoqain({"blocks", SamplePath(c.pszSample), "--ms", c.pszMs, "--raw", strRaw});
    ASSERT_EQ(0, result.nStatus) << result.strErr;

    const WaveSamples wave = ReadWave16(SamplePath(c.pszSample));
    // The reference takes the block length in samples while the tool was given milliseconds, so a
    // wrong conversion from the rate shows up as a different number of floats or as different
    // means.
    const std::vector<float> expected = MeanRemovedBlocks(wave.samples, c.nBlockSamples);
    ExpectSameBits(expected, ReadFloats(strRaw));

    const std::vector<std::string> lines = Lines(result.strOut);
    // The reference pads its last block to full length, so this division is exact and counts the
    // partial block too.
    const size_t nBlocks = expected.size() / c.nBlockSamples;
    // One line for each block and then the summary. The assertion also guarantees that
    // lines.back() below has an element to refer to.
    ASSERT_EQ(nBlocks + 1, lines.size());
    // A find result of 0 means that the line starts with this text; the seconds that follow are
    // left open here.
    EXPECT_EQ(0u, lines.back().find("blocks: " + std::to_string(nBlocks) + ", seconds: "));
    EXPECT_NE(std::string::npos, lines.back().find("stopped: end of data"));
}

INSTANTIATE_TEST_SUITE_P(Samples, BlocksRaw,
                         ::testing::Values(RawCase{"speech-8k.wav", "20", 160}, RawCase{"speech-16k.wav", "30", 480},
                                           RawCase{"speech-8k.wav", "7", 56}),
                         [](const ::testing::TestParamInfo<RawCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique in the suite. "speech-8k.wav" at 20 ms becomes
                             // "speech_8k_wav_20ms", and the duration keeps it apart from the 7 ms
                             // case on the same file.
                             std::string strName = std::string(info.param.pszSample) + "_" + info.param.pszMs + "ms";
                             for (char& ch : strName)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return strName;
                         });

// Both options count bytes of sample data, not samples and not bytes of the whole file. Offset
// 1000 is sample 500, and 5000 bytes further is sample 3000. These 2500 samples make 15 full
// blocks and a padded one. The start, 500 / 8000 = 0.0625 s, lies exactly halfway between two
// printed values, and printf rounds it to the even digit, 0.062.
TEST(Blocks, OffsetAndCountSelectTheSampleBytes)
{
    zoqtest::TempDir dir;
    const std::string strRaw = dir.File("part.f32");
    const ToolResult result =
        RunZoqain({"blocks", SamplePath("speech-8k.wav"), "--offset", "1000", "--count", "5000", "--raw", strRaw});
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    const WaveSamples wave = ReadWave16(SamplePath("speech-8k.wav"));
    const std::vector<int16_t> part(wave.samples.begin() + 500, wave.samples.begin() + 3000);
    ExpectSameBits(MeanRemovedBlocks(part, 160), ReadFloats(strRaw));
    // The first block starts 500 samples into the file.
    EXPECT_NE(std::string::npos, Lines(result.strOut).front().find("0.062 s"));
}

// Neither run gives a block length, so both use the default, which must follow the rate read from
// each header. The report holds start times and levels but no file name, which is why the two
// texts can be compared whole.
TEST(Blocks, TimitFileGivesTheBlocksOfTheSameSamplesInAWaveFile)
{
    zoqtest::TempDir dir;
    const ToolResult timit = RunZoqain({"blocks", SamplePath("speech-16k.sph"), "--raw", dir.File("timit.f32")});
    const ToolResult wave = RunZoqain({"blocks", SamplePath("speech-16k.wav"), "--raw", dir.File("wave.f32")});
    ASSERT_EQ(0, timit.nStatus) << timit.strErr;
    ASSERT_EQ(0, wave.nStatus) << wave.strErr;
    // Both files come from the tool, so comparing their bytes is already a bit-for-bit check and
    // needs no conversion to floats.
    EXPECT_EQ(zoqtest::ReadBytes(dir.File("wave.f32")), zoqtest::ReadBytes(dir.File("timit.f32")));
    EXPECT_EQ(wave.strOut, timit.strOut);
}

TEST(Blocks, CsvHasAHeaderRowAndOneRowPerBlock)
{
    const ToolResult result = RunZoqain({"blocks", SamplePath("speech-8k.wav"), "--csv"});
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    const std::vector<std::string> rows = Lines(result.strOut);
    // Adding 159 rounds the division up, so that a partial last block counts: 61663 samples give
    // 61822 / 160 = 386.
    const size_t nBlocks = (ReadWave16(SamplePath("speech-8k.wav")).samples.size() + 159) / 160;
    // The header row and the blocks must be all there is on standard output. The check also makes
    // the fixed indexes below valid.
    ASSERT_EQ(nBlocks + 1, rows.size());
    EXPECT_EQ("block,start_s,rms,peak,dbfs", rows[0]);
    // Blocks are numbered from 0 and the start has four decimals; the second block starts at 160 /
    // 8000 = 0.0200 s.
    EXPECT_EQ(0u, rows[1].find("0,0.0000,"));
    EXPECT_EQ(0u, rows[2].find("1,0.0200,"));
    // The summary stays off the CSV.
    EXPECT_NE(std::string::npos, result.strErr.find("blocks: " + std::to_string(nBlocks)));
}

// The report's numbers as printf formats them, from the delivered floats: the
// line report and the CSV rows must keep exactly these bytes.
std::string PrintfRows(const std::vector<float>& values, size_t nBlockSamples, double dRate, bool bCsv)
{
    std::string strRows;
    // The values must be whole blocks, as the tool's padded output is: the inner loop reads
    // nBlockSamples floats from each block start without looking at the end of the vector.
    for (size_t nBlock = 0; nBlock * nBlockSamples < values.size(); ++nBlock) {
        double dSquares = 0;
        float fPeak = 0;
        for (size_t i = nBlock * nBlockSamples; i < (nBlock + 1) * nBlockSamples; ++i) {
            // The cast makes the product a double as well as the sum. A full-scale square is about
            // 1.07e9, and 160 of them need more digits than a float holds, which would change the
            // printed rms.
            dSquares += static_cast<double>(values[i]) * values[i];
            fPeak = std::max(fPeak, std::fabs(values[i]));
        }
        const double dRms = std::sqrt(dSquares / nBlockSamples);
        // An rms of 0 has no logarithm, so silence is set to the floor of -120 dB, and anything
        // quieter than the floor is raised to it. An rms of 32767 is 0 dB.
        const double dDbfs = dRms <= 0 ? -120 : std::max(-120.0, 20 * std::log10(dRms / 32767.0));
        const double dStart = static_cast<double>(nBlock * nBlockSamples) / dRate;
        // The bar maps -60 dB to no marks and 0 dB to 40, so -30 dB gives 20. Both clamps are
        // needed: silence at -120 dB would give -40, which as a string length turns into a huge
        // number, and a level above 0 dB would push the closing bar out of its column.
        const long nMarks = std::lround(std::min(1.0, std::max(0.0, (dDbfs + 60) / 60)) * 40);
        char szRow[256];
        if (bCsv)
            std::snprintf(szRow, sizeof szRow, "%zu,%.4f,%.2f,%.2f,%.1f\n", nBlock, dStart, dRms,
                          static_cast<double>(fPeak), dDbfs);
        else
            std::snprintf(szRow, sizeof szRow, "%6zu %9.3f s  rms %8.1f  peak %7.1f  %6.1f dB  |%-40s|\n", nBlock,
                          dStart, dRms, static_cast<double>(fPeak), dDbfs, std::string(nMarks, '#').c_str());
        strRows += szRow;
    }
    return strRows;
}

// There are 4 * 160 + 1680 = 2320 samples, which is 14 blocks and 80 samples over, so 15 rows are
// compared in each format.
TEST(Blocks, ReportAndCsvKeepPrintfsDigitsAtEveryLevel)
{
    // Silence, full scale both ways, the smallest steps, and noise, with a
    // half block at the end.
    std::vector<int16_t> samples;
    for (int i = 0; i < 160; ++i)
        samples.push_back(0);
    for (int i = 0; i < 160; ++i)
        samples.push_back(i % 2 ? -32767 : 32767);
    for (int i = 0; i < 160; ++i)
        samples.push_back(i % 2 ? -32768 : 32767);
    // The pattern does not average to zero. Of 160 samples 54 are -1 and 106 are 1, a mean of 52 /
    // 160 = 0.325, so the block holds the fractions 0.675 and -1.325 and its rms is just under 1.
    for (int i = 0; i < 160; ++i)
        samples.push_back(i % 3 ? 1 : -1);
    // The remainder runs from 0 to 65535, so subtracting 32768 covers exactly the 16-bit range.
    // The largest product, 1679 * 7919 = 13296001, fits in an int, and the sequence is the same in
    // each run.
    for (int i = 0; i < 1680; ++i)
        samples.push_back(static_cast<int16_t>((i * 7919) % 65536 - 32768));
    zoqtest::TempDir dir;
    const std::string strWave = dir.File("levels.wav");
    zoqtest::WriteBytes(strWave, zoqtest::MakeWave16(8000, samples));

    const ToolResult report = RunZoqain({"blocks", strWave, "--raw", dir.File("levels.f32")});
    const ToolResult csv = RunZoqain({"blocks", strWave, "--csv"});
    ASSERT_EQ(0, report.nStatus) << report.strErr;
    ASSERT_EQ(0, csv.nStatus) << csv.strErr;
    // The expected rows are computed from the tool's own floats, so a failure here points to the
    // formatting; whether the floats are right is the concern of the BlocksRaw tests.
    const std::vector<float> values = ReadFloats(dir.File("levels.f32"));
    const std::string strLines = PrintfRows(values, 160, 8000, false);
    // Only the start is compared because the summary line follows the block lines on standard
    // output. With --csv it goes to standard error, so the CSV is compared whole.
    EXPECT_EQ(strLines, report.strOut.substr(0, strLines.size()));
    EXPECT_EQ("block,start_s,rms,peak,dbfs\n" + PrintfRows(values, 160, 8000, true), csv.strOut);
}

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& strText, const std::string& strWord)
{
    size_t nCount = 0;
    for (size_t nAt = strText.find(strWord); nAt != std::string::npos; nAt = strText.find(strWord, nAt + 1))
        ++nCount;
    return nCount;
}

TEST(Blocks, SvgPictureHasATimeAxisAndADbfsScale)
{
    zoqtest::TempDir dir;
    const ToolResult result = RunZoqain({"blocks", SamplePath("speech-8k.wav"), "--svg", dir.File("b.svg")});
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    const std::vector<uint8_t> bytes = zoqtest::ReadBytes(dir.File("b.svg"));
    const std::string strSvg(bytes.begin(), bytes.end());
    EXPECT_EQ(0u, strSvg.find("<?xml"));
    EXPECT_NE(std::string::npos, strSvg.find("<path"));
    EXPECT_NE(std::string::npos, strSvg.find("</svg>"));
    // The picture is 110 wider than its drawing area: --width 600 gives 710 in the next test, so
    // this is a default of 1000.
    EXPECT_NE(std::string::npos, strSvg.find("width=\"1110\""));
    // The angle brackets pin the whole text of a label, so that ">1 s<" is not found in a label
    // such as "11 s".
    for (const char* pszMark : {">0 s<", ">1 s<", ">7 s<", ">0 dBFS<", ">-20 dBFS<", ">-60 dBFS<"})
        EXPECT_NE(std::string::npos, strSvg.find(pszMark)) << pszMark;
    // The sample lasts 7.708 s, so the last whole second on the axis is 7.
    EXPECT_EQ(std::string::npos, strSvg.find(">8 s<"));
}

TEST(Blocks, SvgWidthFromAndToDrawAPartOfALongFile)
{
    zoqtest::TempDir dir;
    const ToolResult result = RunZoqain({"blocks", SamplePath("speech-8k.wav"), "--summary", "--svg",
                                         dir.File("part.svg"), "--width", "600", "--from", "1", "--to", "3"});
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    // The summary counts whole blocks: 386 * 0.020 = 7.720 s, a little more than the file's 7.708
    // s, because the last block is padded. Equality with the whole output also shows that no block
    // line was printed.
    EXPECT_EQ("blocks: 386, seconds: 7.720, stopped: end of data\n", result.strOut) << "--summary: no block lines";
    const std::vector<uint8_t> bytes = zoqtest::ReadBytes(dir.File("part.svg"));
    const std::string strSvg(bytes.begin(), bytes.end());
    EXPECT_NE(std::string::npos, strSvg.find("width=\"710\""));
    // The energy bars: one per 20 ms block from 1 s to 3 s.
    const size_t nBars = Count(strSvg, "<rect x=");
    // Two seconds of 20 ms blocks are 100 bars; the upper bound leaves room for one more block at
    // the edge of the range.
    EXPECT_GE(nBars, 100u);
    EXPECT_LE(nBars, 101u);
    EXPECT_NE(std::string::npos, strSvg.find(">1 s<"));
    EXPECT_NE(std::string::npos, strSvg.find(">3 s<"));
    EXPECT_EQ(std::string::npos, strSvg.find(">0 s<"));

    // Wrong use of the options exits with 2 and a hint to the command's help, while a file that
    // cannot be read or written exits with 1. The cases are an option without the --svg it depends
    // on, a reversed range, and a width below the lower limit.
    const struct {
        std::vector<std::string> args;
        const char* pszError;
    } misuses[] = {
        {{"--width", "600"}, "--width, --from and --to shape the picture of --svg"},
        {{"--svg", dir.File("x.svg"), "--from", "3", "--to", "1"}, "--to must come after --from"},
        {{"--svg", dir.File("x.svg"), "--width", "5"}, "--width needs a whole number from 100 to 100000, not '5'"},
    };
    for (const auto& c : misuses) {
        std::vector<std::string> args = {"blocks", SamplePath("speech-8k.wav")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult misuse = RunZoqain(args);
        EXPECT_EQ(2, misuse.nStatus) << c.pszError;
        EXPECT_EQ(std::string("zoqain blocks: ") + c.pszError + "\nTry 'zoqain blocks --help'.\n", misuse.strErr);
    }
}

TEST(Blocks, FailuresPrintTheComponentTextAndExitWithOne)
{
    zoqtest::TempDir dir;
    // This is a valid file of 200 stereo frames. It fails only because no channel was chosen, and
    // so its message has no second line from CZOQAudioInput, unlike the other two.
    zoqtest::WriteBytes(dir.File("stereo.wav"), zoqtest::MakeWave(8000, 2, 16, std::vector<uint8_t>(800, 0x80)));
    zoqtest::WriteBytes(dir.File("junk.wav"), {'X', 'Y', 'Z', 'W', 0, 0});
    const struct {
        std::string strFile;
        std::string strText;
    } cases[] = {
        {dir.File("missing.wav"), "zoqain: " + dir.File("missing.wav") +
                                      ": No such file or directory\nCZOQAudioInput::GetNumFileBytes(): "
                                      "DetectFileType() failed.\n"},
        {dir.File("junk.wav"), "zoqain: " + dir.File("junk.wav") +
                                   ": not a WAVE or TIMIT file\nCZOQAudioInput::GetNumFileBytes(): "
                                   "DetectFileType() failed.\n"},
        {dir.File("stereo.wav"),
         "zoqain: " + dir.File("stereo.wav") + ": 2 channels; choose one with --channel N (Python: channel=N)\n"},
    };
    // Each text is compared with the whole of standard error, so an added warning or a changed
    // line break fails too.
    for (const auto& c : cases) {
        const ToolResult result = RunZoqain({"blocks", c.strFile});
        EXPECT_EQ(1, result.nStatus) << c.strFile;
        EXPECT_EQ(c.strText, result.strErr);
    }
    // The directory no/such is never created, so opening the raw output fails although the input
    // is good.
    const ToolResult raw = RunZoqain({"blocks", SamplePath("speech-8k.wav"), "--raw", dir.File("no/such/dir.f32")});
    EXPECT_EQ(1, raw.nStatus);
    EXPECT_EQ("zoqain: " + dir.File("no/such/dir.f32") + ": No such file or directory\n", raw.strErr);
    EXPECT_TRUE(raw.strOut.empty()) << "the output is checked before any block: " << raw.strOut;
}

// Runs once on a WAVE and once on a TIMIT file, with a new directory for each.
TEST(Convert, WritesTheTruncatedMeanRemovedBlocksSampleForSample)
{
    for (const char* pszSample : {"speech-8k.wav", "speech-16k.sph"}) {
        zoqtest::TempDir dir;
        const std::string strOut = dir.File("out.wav");
        const ToolResult result = RunZoqain({"convert", SamplePath(pszSample), strOut});
        ASSERT_EQ(0, result.nStatus) << result.strErr;
        EXPECT_TRUE(result.strErr.empty()) << "no progress bar off a terminal: " << result.strErr;

        // The TIMIT sample's expected samples are read from the WAVE file that holds the same
        // speech.
        const WaveSamples wave =
            ReadWave16(SamplePath(std::string(pszSample) == "speech-8k.wav" ? "speech-8k.wav" : "speech-16k.wav"));
        // A fiftieth of the rate is 20 ms, the default block: 160 samples at 8000 Hz and 320 at
        // 16000 Hz.
        const size_t nBlock = wave.nRate / 50;
        std::vector<int16_t> expected = TruncatedSamples(MeanRemovedBlocks(wave.samples, nBlock));
        // For the 8 kHz sample the 386 blocks hold 61760 values, and cutting to 61663 drops the
        // last 97.
        expected.resize(wave.samples.size());  // the last block's padding is not written
        const std::vector<uint8_t> bytes = zoqtest::ReadBytes(strOut);
        // The samples start at byte 46 of the written file. The exact size is asserted first
        // because SamplesAfter needs at least that many bytes.
        ASSERT_EQ(46 + 2 * expected.size(), bytes.size()) << pszSample;
        EXPECT_EQ(expected, SamplesAfter(bytes, 46)) << pszSample;
        EXPECT_EQ(wave.nRate, ReadWave16(strOut).nRate);

        // The checks above have already run; only the second reading by another program is left
        // out when sox is missing.
        if (!HaveProgram("sox"))
            continue;
        // sox writes the samples without a header, as signed 16-bit little-endian, so they are
        // read back from byte 0. soxi runs only if that succeeded, and its rate is then the sole
        // text on standard output.
        const ToolResult sox = RunScript("sox " + ShellQuoted(strOut) + " -t raw -e signed -b 16 -L " +
                                         ShellQuoted(dir.File("sox.raw")) + " && soxi -r " + ShellQuoted(strOut));
        ASSERT_EQ(0, sox.nStatus) << sox.strErr;
        EXPECT_EQ(std::to_string(wave.nRate) + "\n", sox.strOut);
        EXPECT_EQ(expected, SamplesAfter(zoqtest::ReadBytes(dir.File("sox.raw")), 0));
    }
}

TEST(Convert, FailuresExitWithOne)
{
    zoqtest::TempDir dir;
    // The failing side decides the text: a missing input is reported for the input's path, and an
    // output that cannot be opened, further down, for the output's path.
    const ToolResult missing = RunZoqain({"convert", dir.File("missing.wav"), dir.File("out.wav")});
    EXPECT_EQ(1, missing.nStatus);
    EXPECT_EQ("zoqain: " + dir.File("missing.wav") +
                  ": No such file or directory\nCZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.\n",
              missing.strErr);
    const ToolResult unwritable = RunZoqain({"convert", SamplePath("speech-8k.wav"), dir.File("no/dir/out.wav")});
    EXPECT_EQ(1, unwritable.nStatus);
    EXPECT_EQ("zoqain: " + dir.File("no/dir/out.wav") +
                  ": No such file or directory\nCZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.\n",
              unwritable.strErr);
    EXPECT_TRUE(unwritable.strOut.empty()) << unwritable.strOut;
    // The sample is copied first, so that if the tool did overwrite its input, only the temporary
    // file would be lost.
    const std::string strCopy = dir.File("copy.wav");
    zoqtest::WriteBytes(strCopy, zoqtest::ReadBytes(SamplePath("speech-8k.wav")));
    // Opening the output for writing would empty the file still to be read, so the same path for
    // both has to be refused before that.
    const ToolResult same = RunZoqain({"convert", strCopy, strCopy});
    EXPECT_EQ(1, same.nStatus);
    EXPECT_EQ(zoqtest::ReadBytes(SamplePath("speech-8k.wav")), zoqtest::ReadBytes(strCopy)) << "the input survives";
}

TEST(Info, ReportsEachFileAndGoesOnPastAFailure)
{
    zoqtest::TempDir dir;
    zoqtest::WriteBytes(dir.File("eight.wav"), zoqtest::MakeWave(11025, 1, 8, std::vector<uint8_t>(11025, 0x80)));
    const ToolResult result = RunZoqain({"info", SamplePath("speech-8k.wav"), dir.File("missing.wav"),
                                         SamplePath("speech-16k.sph"), dir.File("eight.wav")});
    // One missing file among four makes the status 1, yet the files after it are still reported.
    // Its message goes to standard error, which leaves three lines on standard output.
    EXPECT_EQ(1, result.nStatus);
    const std::vector<std::string> lines = Lines(result.strOut);
    ASSERT_EQ(3u, lines.size());
    // The figures follow from one another: 123326 bytes / 2 = 61663 samples, and 61663 / 8000 =
    // 7.708 s.
    EXPECT_EQ(
        SamplePath("speech-8k.wav") +
            ": WAVE, 16-bit PCM, 1 channel, 8000 Hz, 123326 data bytes, 2 bytes per sample, 7.708 s, 61663 samples",
        lines[0]);
    EXPECT_EQ(
        SamplePath("speech-16k.sph") +
            ": TIMIT, 16-bit PCM, 1 channel, 16000 Hz, 246652 data bytes, 2 bytes per sample, 7.708 s, 123326 samples",
        lines[1]);
    EXPECT_EQ(dir.File("eight.wav") + ": WAVE, 8-bit PCM, 1 channel, 11025 Hz, 11025 data bytes, 1 bytes per sample, "
                                      "1.000 s, 11025 samples (8-bit PCM, scaled to 16-bit)",
              lines[2]);
    EXPECT_EQ("zoqain: " + dir.File("missing.wav") +
                  ": No such file or directory\nCZOQAudioInput::GetNumFileBytes(): DetectFileType() failed.\n",
              result.strErr);
}

TEST(Info, CsvQuotesNamesAndExitsWithZeroWhenAllAreRead)
{
    zoqtest::TempDir dir;
    // A comma and quotes in the name force CSV quoting: the field is wrapped in quotes and each
    // quote inside is doubled. The second file's plain name must stay unquoted.
    const std::string strOdd = dir.File("a,\"b\".wav");
    // 22050 samples at 22050 Hz make exactly 1.000 s and 44100 bytes. The note column is empty for
    // such a file, hence the two commas in a row in its expected row.
    zoqtest::WriteBytes(strOdd, zoqtest::MakeWave16(22050, std::vector<int16_t>(22050, 7)));
    const ToolResult result = RunZoqain({"info", "--csv", strOdd, SamplePath("speech-16k.sph")});
    EXPECT_EQ(0, result.nStatus) << result.strErr;
    const std::vector<std::string> rows = Lines(result.strOut);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("file,type,rate,data_bytes,bytes_per_sample,seconds,"
              "channels,encoding,bits_per_sample,frame_seconds,bytes_held,note,frames",
              rows[0]);
    EXPECT_EQ("\"" + dir.File("a,\"\"b\"\".wav") + "\",WAVE,22050,44100,2,1.000,1,16-bit PCM,16,1.000,44100,,22050",
              rows[1]);
    EXPECT_EQ(SamplePath("speech-16k.sph") + ",TIMIT,16000,246652,2,7.708,1,16-bit PCM,16,7.708,246652,,123326",
              rows[2]);
}

}  // namespace

namespace {

TEST(Convert, OnATerminalTheProgressBarShowsTheTimeDoneAndTheTotal)
{
    if (!HaveProgram("script"))
        GTEST_SKIP() << "no script(1) to make a terminal";
    zoqtest::TempDir dir;
    // script runs the command on a pseudo-terminal, returns its status because of -e, and throws
    // the typescript away. The paths are quoted twice, once for the shell that starts script and
    // once for the shell that script starts. The terminal joins both output streams, so the bar is
    // looked for in standard output.
    const ToolResult result = RunScript("script -qec " +
                                        ShellQuoted("\"$ZOQAIN\" convert " + ShellQuoted(SamplePath("speech-16k.wav")) +
                                                    " " + ShellQuoted(dir.File("out.wav"))) +
                                        " /dev/null");
    ASSERT_EQ(0, result.nStatus) << result.strErr;
    // Times are cut to whole seconds, not rounded: 7.708 s shows as 0:07, and half of it, 3.854 s,
    // as 0:03.
    EXPECT_NE(std::string::npos, result.strOut.find("] 100%  0:07 / 0:07")) << result.strOut;
    EXPECT_NE(std::string::npos, result.strOut.find("]  50%  0:03 / 0:07")) << result.strOut;
}

}  // namespace

namespace {

// "blocks" gives the same summary and the same floats for both files.
void ExpectSameBlocks(const zoqtest::TempDir& dir, const std::string& strFile, const std::string& strReference)
{
    // The two raw files have fixed names in the caller's directory, so a second call in the same
    // test overwrites them. A failed run ends this helper but not the test that called it.
    const ToolResult file = RunZoqain({"blocks", strFile, "--summary", "--raw", dir.File("file.raw")});
    ASSERT_EQ(0, file.nStatus) << file.strErr;
    const ToolResult reference = RunZoqain({"blocks", strReference, "--summary", "--raw", dir.File("reference.raw")});
    ASSERT_EQ(0, reference.nStatus) << reference.strErr;
    EXPECT_EQ(reference.strOut, file.strOut);
    ExpectSameBits(ReadFloats(dir.File("reference.raw")), ReadFloats(dir.File("file.raw")));
}

// A WSJ-style file: the shipped TIMIT sample's samples, shorten-compressed.
TEST(ZoqainShorten, InfoBlocksAndConvertReadTheDecodedSamples)
{
    zoqtest::TempDir dir;
    const std::vector<int16_t> speech = ReadWave16(SamplePath("speech-16k.wav")).samples;
    const std::string strShorten = dir.File("011c0201.wv1");
    zoqtest::WriteBytes(strShorten, zoqtest::ShortenSphere(16000, speech));

    const ToolResult info = RunZoqain({"info", strShorten});
    ASSERT_EQ(0, info.nStatus) << info.strErr;
    const ToolResult timitInfo = RunZoqain({"info", SamplePath("speech-16k.sph")});
    // The names differ, so both lines are compared from the colon on. The last character of the
    // TIMIT line, its newline, is cut off so that the note can be put before a new one. The rest
    // must be equal, so the sizes reported are those of the decoded samples, not of the compressed
    // file.
    EXPECT_EQ(timitInfo.strOut.substr(timitInfo.strOut.find(':'),
                                      timitInfo.strOut.size() - timitInfo.strOut.find(':') - 1) +
                  " (shorten, decoded)\n",
              info.strOut.substr(info.strOut.find(':')));

    ExpectSameBlocks(dir, strShorten, SamplePath("speech-16k.sph"));

    const ToolResult convert = RunZoqain({"convert", strShorten, dir.File("out.wav")});
    ASSERT_EQ(0, convert.nStatus) << convert.strErr;
    // The count is enough here, since the decoded values were compared through the blocks above.
    // It also shows that the padding of the last block was not written.
    EXPECT_EQ(speech.size(), ReadWave16(dir.File("out.wav")).samples.size());

    // Cut in the middle: a failed read, with the stream's cause, and status 1.
    const std::vector<uint8_t> whole = zoqtest::ReadBytes(strShorten);
    const std::string strCut = dir.File("cut.wv1");
    zoqtest::WriteBytes(strCut,
                        std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    const ToolResult cut = RunZoqain({"blocks", strCut, "--summary"});
    EXPECT_EQ(1, cut.nStatus);
    EXPECT_NE(std::string::npos, cut.strErr.find("the shorten stream ends before its quit command")) << cut.strErr;
}

// The shipped TIMIT sample with its samples big-endian and its byte format
// "10": the same blocks as the sample itself, not noise, and not refused.
TEST(ZoqainBigEndian, BlocksOfABigEndianTimitFileAreThoseOfItsSamples)
{
    zoqtest::TempDir dir;
    std::vector<uint8_t> bytes = zoqtest::ReadBytes(SamplePath("speech-16k.sph"));
    std::string strHeader(bytes.begin(), bytes.begin() + 1024);
    // The value begins 23 characters into this text, so the two writes below turn "01" into "10"
    // without changing the header's length. The text must be found first, or they would land
    // outside the buffer.
    const size_t nAt = strHeader.find("sample_byte_format -s2 01");
    ASSERT_NE(std::string::npos, nAt);
    bytes[nAt + 23] = '1';
    bytes[nAt + 24] = '0';
    // Swapping starts after the 1024 header bytes, which are text and must stay as they are. The
    // bound leaves an odd last byte alone.
    for (size_t i = 1024; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    const std::string strBig = dir.File("big.sph");
    zoqtest::WriteBytes(strBig, bytes);
    ExpectSameBlocks(dir, strBig, SamplePath("speech-16k.sph"));
}

// sox writes SPHERE fields in its own order: read by name, the file gives
// the blocks of the WAVE file it was made from.
TEST(ZoqainSphereByName, ASoxSphereGivesTheBlocksOfItsWaveFile)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is missing";
    zoqtest::TempDir dir;
    const std::string strSphere = dir.File("s.sph");
    // The paths reach the script as variables and are quoted there, so the shell does not split
    // them. sox chooses the SPHERE format from the .sph ending.
    ASSERT_EQ(0, RunScript("sox \"$SRC\" \"$F\"", {{"SRC", SamplePath("speech-8k.wav")}, {"F", strSphere}}).nStatus);
    ExpectSameBlocks(dir, strSphere, SamplePath("speech-8k.wav"));
}

}  // namespace

// --channel: blocks, convert and play take one channel of a file of
// several, each as sox extracts it (remix), the blocks made as from a mono file.
TEST(Channels, EachReadingCommandTakesTheChannelAsSoxExtractsIt)
{
    if (!HaveProgram("sox"))
        GTEST_SKIP() << "sox is missing";
    zoqtest::TempDir dir;
    const std::string strStereo = dir.File("stereo-ulaw.wav");
    // The first channel sweeps from 300 to 900 Hz and the second stays at 520 Hz, so taking the
    // wrong channel or a mix of both cannot give the expected samples. Half a second at 8000 Hz is
    // 4000 frames, exactly 25 blocks of 160.
    ASSERT_EQ(0, RunScript("sox -n -r 8000 -c 2 -e u-law " + ShellQuoted(strStereo) +
                           " synth 0.5 sine 300-900 sine 520 gain -1")
                     .nStatus);
    for (const char* pszChannel : {"1", "2"}) {
        SCOPED_TRACE(pszChannel);
        const std::string strAlone = dir.File(std::string("alone-") + pszChannel + ".wav");
        ASSERT_EQ(0, RunScript("sox " + ShellQuoted(strStereo) + " -e signed -b 16 " + ShellQuoted(strAlone) +
                               " remix " + pszChannel)
                         .nStatus);
        const WaveSamples alone = ReadWave16(strAlone);
        const std::vector<float> expected = MeanRemovedBlocks(alone.samples, 160);

        const std::string strRaw = dir.File("blocks.f32");
        const ToolResult blocks = RunZoqain({"blocks", strStereo, "--channel", pszChannel, "--raw", strRaw});
        ASSERT_EQ(0, blocks.nStatus) << blocks.strErr;
        ExpectSameBits(expected, ReadFloats(strRaw));

        const std::string strOut = dir.File("out.wav");
        const ToolResult convert = RunZoqain({"convert", strStereo, strOut, "--channel", pszChannel});
        ASSERT_EQ(0, convert.nStatus) << convert.strErr;
        std::vector<int16_t> written = TruncatedSamples(expected);
        written.resize(alone.samples.size());
        EXPECT_EQ(written, ReadWave16(strOut).samples);

        // The environment selects the virtual wave driver, so the test needs no sound device.
        const ToolResult play = RunZoqain({"play", strStereo, "--channel", pszChannel},
                                          {{"ZOQAIN_WAVE_DRIVER", "virtual"}, {"ZOQAIN_VIRTUAL_PACE", "fast"}});
        EXPECT_EQ(0, play.nStatus) << play.strErr;
        EXPECT_EQ(0u, play.strOut.find("blocks: 25, seconds: 0.500")) << play.strOut;
    }
    const ToolResult info = RunZoqain({"info", strStereo, "--channel", "2"});
    EXPECT_NE(std::string::npos, info.strOut.find("(u-law, expanded to 16-bit, channel 2 of 2)")) << info.strOut;
    // A channel that the file does not have ends with status 1, like a file that cannot be read,
    // and not with the 2 of a misused option.
    const ToolResult none = RunZoqain({"blocks", strStereo, "--channel", "3"});
    EXPECT_EQ(1, none.nStatus);
    EXPECT_EQ("zoqain: " + strStereo + ": no channel 3; the file has 2\n", none.strErr);
}

// The blocks of a channel of a shorten stream of two: those of the samples
// ffmpeg decodes for that channel.
TEST(Channels, BlocksOfAChannelOfShortenAreThoseOfFfmpegsSamples)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing";
    zoqtest::TempDir dir;
    const std::string strFile = dir.File("two.wv1");
    zoqtest::ShortenOptions options;
    options.nChannels = 2;
    std::vector<int16_t> frames(2 * 4000);
    // Even indexes are the first channel, a rising ramp from -4500, and odd ones the second, a
    // falling ramp from 12000, so the two are easy to tell apart. The arithmetic is unsigned: at
    // index 0 the result of 0 - 4500 wraps, and the cast to 16 bits brings it back to -4500.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<int16_t>(i % 2 == 0 ? (i * 37) % 9000 - 4500 : 12000 - (i * 11) % 24000);
    zoqtest::WriteBytes(strFile, zoqtest::ShortenSphere(8000, frames, options));
    const std::string strRaw = dir.File("ffmpeg.raw");
    ASSERT_EQ(0,
              RunScript("ffmpeg -v error -f nistsphere -i " + ShellQuoted(strFile) + " -f s16le " + ShellQuoted(strRaw))
                  .nStatus);
    const std::vector<uint8_t> decoded = zoqtest::ReadBytes(strRaw);
    ASSERT_EQ(2 * frames.size(), decoded.size());
    for (int nChannel = 1; nChannel <= 2; ++nChannel) {
        SCOPED_TRACE(nChannel);
        std::vector<int16_t> channel;
        // A frame is 4 bytes, two for each channel, so channel 1 is read from bytes 0, 4, 8 and
        // channel 2 from bytes 2, 6, 10.
        for (size_t i = 2 * static_cast<size_t>(nChannel - 1); i + 1 < decoded.size(); i += 4)
            channel.push_back(static_cast<int16_t>(decoded[i] | decoded[i + 1] << 8));
        const std::string strBlocks = dir.File("blocks.f32");
        const ToolResult blocks =
            RunZoqain({"blocks", strFile, "--channel", std::to_string(nChannel), "--raw", strBlocks});
        ASSERT_EQ(0, blocks.nStatus) << blocks.strErr;
        ExpectSameBits(MeanRemovedBlocks(channel, 160), ReadFloats(strBlocks));
    }
}
