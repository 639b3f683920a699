// The read policy every caller asks: why a file is refused, what can be read
// of it and what it lacks, the block bound, a part of the data, and the
// system's cause for a path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/ReadPolicy.h"
#include "win/FaultInjection.h"
#include "support/TestSupport.h"

namespace {

// The fields agree with each other: one 16-bit channel gives frames of 2 bytes, and 8000 Hz gives
// 16000 bytes a second, so 16000 bytes last 1 second. Each case changes only what it is about. The
// TIMIT layout is set so that a change of the file type alone already gives a SPHERE file that is
// accepted.
ZOQFILEFACTS MonoWave(uint64_t nDeclared, uint64_t nHeld)
{
    ZOQFILEFACTS facts = {};
    facts.nFileType = FILETYPE_WAVE;
    facts.dwSampleRate = 8000;
    facts.dwBytesPerSample = 2;
    // The 32-bit count stops at 0xFFFFFFFE, a whole number of 2-byte samples, while nDeclaredBytes
    // below keeps the full value. A streamed 0xFFFFFFFF thus stays recognizable there.
    facts.dwNumBytes = static_cast<DWORD>(nDeclared > 0xFFFFFFFEu ? 0xFFFFFFFEu : nDeclared);
    facts.wFormatTag = 1;
    facts.wChannels = 1;
    facts.wBitsPerSample = 16;
    facts.wBlockAlign = 2;
    facts.dwAvgBytesPerSec = 16000;
    facts.bTimitLayout = TRUE;
    facts.nDataOffset = 44;
    facts.nDeclaredBytes = nDeclared;
    facts.nBytesHeld = nHeld;
    return facts;
}

}  // namespace

TEST(ReadPolicy, RefusesWhatTheComponentWouldReadWronglyNamingTheCause)
{
    ZOQFILEFACTS stereo = MonoWave(4000, 4000);
    stereo.wChannels = 2;
    // The frame has to grow with the channels, 2 x 2 = 4 bytes. Left at 2 it would contradict the
    // header, and the case would no longer be about the channels.
    stereo.wBlockAlign = 4;
    auto coded = [](WORD wTag, WORD wBits) {
        ZOQFILEFACTS facts = MonoWave(4000, 4000);
        facts.wFormatTag = wTag;
        facts.wBitsPerSample = wBits;
        // Bits are rounded up to whole bytes: 20 bits give (20 + 7) / 8 = 3 bytes, 8 give 1, and
        // the 0 bits of GSM give 0.
        facts.wBlockAlign = static_cast<WORD>((wBits + 7) / 8);
        return facts;
    };
    // A frame wider than its samples says: read, it would slip.
    ZOQFILEFACTS eightInTwo = coded(1, 8);
    eightInTwo.wBlockAlign = 2;
    ZOQFILEFACTS sphereUlaw = coded(7, 8);
    sphereUlaw.nFileType = FILETYPE_TIMIT;
    sphereUlaw.bFieldsByName = TRUE;
    // The fields do not stand in TIMIT's places but are found by name. Without the flag above,
    // this one would bring the refusal that shortSphere gets.
    sphereUlaw.bTimitLayout = FALSE;
    ZOQFILEFACTS shortenUlaw = sphereUlaw;
    // With no format tag the policy has only the header's coding text to name the encoding by, so
    // that text shows up in both the encoding and the refusal.
    shortenUlaw.wFormatTag = 0;
    std::strcpy(shortenUlaw.szCoding, "ulaw,embedded-shorten-v2.00");
    ZOQFILEFACTS shortenStereo = MonoWave(4000, 4000);
    shortenStereo.nFileType = FILETYPE_TIMIT;
    // Channels and shorten are independent: the file is decoded in any case, but still needs a
    // channel chosen, as stereo WAVE does.
    shortenStereo.bShorten = TRUE;
    shortenStereo.wChannels = 2;
    shortenStereo.wBlockAlign = 4;
    ZOQFILEFACTS shortenOfNine = shortenStereo;
    // One channel more than the 8 the shorten decoder takes. The frame follows, 9 x 2 = 18 bytes,
    // and choosing channel 1 does not lift the refusal.
    shortenOfNine.wChannels = 9;
    shortenOfNine.wBlockAlign = 18;
    // Copied from stereo without a chosen channel, so two causes apply at once. The contradiction
    // is the one expected: it goes before the question of the channel.
    ZOQFILEFACTS twoFormats = stereo;
    twoFormats.bContradicts = TRUE;
    ZOQFILEFACTS sphere = MonoWave(4000, 4000);
    sphere.nFileType = FILETYPE_TIMIT;
    ZOQFILEFACTS soxSphere = sphere;
    soxSphere.bTimitLayout = FALSE;
    soxSphere.bFieldsByName = TRUE;
    // In TIMIT's order but short of its fields: by position they would slip.
    ZOQFILEFACTS shortSphere = sphere;
    shortSphere.bTimitLayout = FALSE;
    ZOQFILEFACTS twiceSaid = sphere;
    // The same flag as for twoFormats; the file type decides the words, a field given twice here
    // and a second format chunk there.
    twiceSaid.bContradicts = TRUE;
    ZOQFILEFACTS bigEndian = sphere;
    // Tag 0 and an empty coding text: the encoding falls back to a general wording, unlike
    // shortenUlaw, where the text is there to be quoted.
    bigEndian.wFormatTag = 0;
    struct Case {
        const char* pszName;
        ZOQFILEFACTS facts;
        const char* pszEncoding;
        const char* pszRefusal;
        // Channels count from 1, and 0 means none was chosen. Mono needs no choice but accepts 1.
        // These two members come last so that a plain row can leave them out.
        int nChannel = 0;
        const char* pszReading = "";
    };
    // The encoding tells what the header says, the reading what is done with it, and they may
    // differ: 20-bit samples in 3-byte words are called 20-bit PCM but read as 24-bit. A refusal
    // does not empty the reading, as the shorten rows show.
    const Case cases[] = {
        {"mono 16-bit", MonoWave(4000, 4000), "16-bit PCM", ""},
        {"stereo", stereo, "16-bit PCM", "2 channels; choose one with --channel N (Python: channel=N)"},
        {"stereo, its second channel", stereo, "16-bit PCM", "", 2, "channel 2 of 2"},
        {"stereo, a third channel", stereo, "16-bit PCM", "no channel 3; the file has 2", 3},
        {"mono, its one channel", MonoWave(4000, 4000), "16-bit PCM", "", 1},
        {"u-law", coded(7, 8), "u-law", "", 0, "u-law, expanded to 16-bit"},
        {"A-law", coded(6, 8), "A-law", "", 0, "A-law, expanded to 16-bit"},
        {"8-bit", coded(1, 8), "8-bit PCM", "", 0, "8-bit PCM, scaled to 16-bit"},
        {"24-bit", coded(1, 24), "24-bit PCM", "", 0, "24-bit PCM, read on the 16-bit scale"},
        {"32-bit", coded(1, 32), "32-bit PCM", "", 0, "32-bit PCM, read on the 16-bit scale"},
        {"float", coded(3, 32), "32-bit float", "", 0, "32-bit float, read on the 16-bit scale"},
        {"double", coded(3, 64), "64-bit float", "", 0, "64-bit float, read on the 16-bit scale"},
        {"20-bit in 24-bit words", coded(1, 20), "20-bit PCM", "", 0, "24-bit PCM, read on the 16-bit scale"},
        {"8-bit in 2-byte frames", eightInTwo, "8-bit PCM",
         "a header that contradicts itself: a frame of 2 bytes is not one 8-bit sample"},
        {"IMA ADPCM", coded(0x11, 4), "IMA ADPCM", "IMA ADPCM, not a coding that is read"},
        {"GSM", coded(0x31, 0), "GSM 6.10", "GSM 6.10, not a coding that is read"},
        {"SPHERE u-law", sphereUlaw, "u-law", "", 0, "fields read by name, u-law, expanded to 16-bit"},
        {"SPHERE shorten of two channels", shortenStereo, "16-bit PCM", "", 2, "shorten, decoded, channel 2 of 2"},
        {"SPHERE shorten of two channels, none chosen", shortenStereo, "16-bit PCM",
         "2 channels; choose one with --channel N (Python: channel=N)", 0, "shorten, decoded"},
        {"SPHERE shorten of nine channels", shortenOfNine, "16-bit PCM",
         "shorten-compressed samples of 9 channels of 16 bits, which are not read", 1,
         "shorten, decoded, channel 1 of 9"},
        {"SPHERE shorten of u-law", shortenUlaw, "sample_coding ulaw,embedded-shorten-v2.00",
         "sample_coding ulaw,embedded-shorten-v2.00, not a coding that is read", 0, "fields read by name"},
        {"two formats", twoFormats, "16-bit PCM",
         "a header that contradicts itself: a second format chunk says otherwise than the first"},
        {"TIMIT", sphere, "16-bit PCM", ""},
        {"SPHERE in another order", soxSphere, "16-bit PCM", "", 0, "fields read by name"},
        {"SPHERE short of TIMIT's fields", shortSphere, "16-bit PCM",
         "a SPHERE header whose fields do not all stand where TIMIT puts them"},
        {"SPHERE field given twice", twiceSaid, "16-bit PCM",
         "a header that contradicts itself: a field given twice with different values"},
        {"SPHERE of no known byte order", bigEndian, "not little-endian PCM",
         "not little-endian PCM, not a coding that is read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CReadPolicy policy(c.facts, c.nChannel);
        EXPECT_STREQ(c.pszEncoding, policy.Encoding());
        EXPECT_STREQ(c.pszRefusal, policy.Refusal());
        EXPECT_STREQ(c.pszReading, policy.Reading());
        // The note joins both texts: the reading, then "; " and "refused: " with the cause.
        // Undecoded stereo has no reading and starts with "refused: " at once; a plain mono file
        // gives an empty note. These facts hold all the bytes they declare, so no shortfall joins
        // in.
        EXPECT_STREQ((std::string(policy.Reading()) +
                      (*c.pszRefusal != '\0'
                           ? (policy.Reading().IsEmpty() ? "" : "; ") + std::string("refused: ") + c.pszRefusal
                           : ""))
                         .c_str(),
                     policy.Note());
    }
}

TEST(ReadPolicy, TellsHowASphereFileIsReadWhereNotAsTimitsOwn)
{
    // No rate, width or size is set: the reading comes from the file type and the flags alone.
    ZOQFILEFACTS sphere = {};
    sphere.nFileType = FILETYPE_TIMIT;
    sphere.bTimitLayout = TRUE;
    EXPECT_STREQ("", CReadPolicy(sphere).Reading());
    // Set along with bTimitLayout on purpose: being read by name is told even where the layout
    // fits. The parts come in a fixed order, the fields first and the byte order after them.
    sphere.bFieldsByName = TRUE;
    sphere.bBigEndian = TRUE;
    EXPECT_STREQ("fields read by name, big-endian, swapped", CReadPolicy(sphere).Reading());
    sphere.bFieldsByName = FALSE;
    sphere.bBigEndian = FALSE;
    sphere.bShorten = TRUE;
    EXPECT_STREQ("shorten, decoded", CReadPolicy(sphere).Reading());
    // The shorten flag is still set in the copy, but it counts for SPHERE only, so a WAVE file
    // with it gets no reading.
    ZOQFILEFACTS wave = sphere;
    wave.nFileType = FILETYPE_WAVE;
    EXPECT_STREQ("", CReadPolicy(wave).Reading());
}

TEST(ReadPolicy, TellsWhatCanBeReadAndWhatTheFileLacksOrHoldsBeyond)
{
    struct Case {
        const char* pszName;
        ZOQFILEFACTS facts;
        uint64_t nReadable;
        double dSeconds;
        const char* pszShortfall;
    };
    // Readable is the smaller of what is declared and what is held: 6000 of 16000 bytes, 6000 /
    // 16000 = 0.375 seconds. A length of 0xFFFFFFFF counts as unknown, so the bytes held decide
    // and nothing is reported as truncated. For 3 GiB the readable bytes stop at 2147483646, the
    // limit rounded down to whole samples, but the seconds still tell the file's full length:
    // 3221225472 / 16000 = 201326.592.
    const Case cases[] = {
        {"whole", MonoWave(16000, 16000), 16000, 1.0, ""},
        {"more held than stated", MonoWave(16000, 20000), 16000, 1.0, ""},
        {"truncated", MonoWave(16000, 6000), 6000, 0.375,
         "truncated: the header says 16000 data bytes, the file holds 6000"},
        {"streamed", MonoWave(0xFFFFFFFFu, 8000), 8000, 0.5, ""},
        {"3 GiB", MonoWave(0xFFFFFFFFu, 3221225472u), 2147483646, 201326.592,
         "the file holds 3221225472 data bytes, the component counts at most 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CReadPolicy policy(c.facts);
        EXPECT_EQ(c.nReadable, policy.ReadableBytes());
        EXPECT_DOUBLE_EQ(c.dSeconds, policy.Seconds());
        EXPECT_STREQ(c.pszShortfall, policy.Shortfall());
        // The samples are plain and mono, so there is neither reading nor refusal, and the note is
        // the shortfall alone.
        EXPECT_STREQ(c.pszShortfall, policy.Note());
    }
}

TEST(ReadPolicy, BoundsABlockByTheFilesDataAndOneMebibyte)
{
    // A 16 KB file whose header claims 0x7FFFFFFF Hz and its whole length in data.
    ZOQFILEFACTS absurd = MonoWave(16000, 16000);
    absurd.dwSampleRate = 0x7FFFFFFF;
    // 20 ms at this rate are 42949672.94 samples, counted as 42949673, and at 2 bytes each
    // 85899346 bytes. That is over 1 MiB and over the 16000 bytes of data; a block is refused only
    // when it exceeds both.
    EXPECT_STREQ("a block of 20 ms at 2147483647 Hz (85899346 bytes) is larger than the file's 16000 bytes of data",
                 CReadPolicy(absurd).BlockCause(20, 0x7FFFFFFF));
    // Claimed data counts no more than the file holds.
    EXPECT_STRNE("", CReadPolicy(MonoWave(0xFFFFFFFEu, 16000)).BlockCause(1000, 1000000));
    // 160 samples, 320 bytes: far below both bounds. The rate that counts is the one passed in,
    // not the one in the facts.
    EXPECT_STREQ("", CReadPolicy(MonoWave(16000, 16000)).BlockCause(20, 8000));
    // Up to 1 MiB a block may exceed the data; beyond it, only as far as the data goes.
    EXPECT_STREQ("", CReadPolicy(MonoWave(100, 100)).BlockCause(10000, 52428));
    // Exactly as large as the data, 4000000 bytes: equal is still allowed.
    EXPECT_STREQ("", CReadPolicy(MonoWave(4000000, 4000000)).BlockCause(1000, 2000000));
}

TEST(ReadPolicy, RefusesAPartOfTheDataThatCannotBeRead)
{
    const CReadPolicy wave(MonoWave(16000, 16000));
    ZOQFILEFACTS sphereFacts = MonoWave(16000, 16000);
    sphereFacts.nFileType = FILETYPE_TIMIT;
    const CReadPolicy sphere(sphereFacts);
    // The two flags tell whether offset and count were given at all. With both FALSE the zeros
    // mean nothing and there is nothing to refuse.
    EXPECT_STREQ("", wave.RangeCause(0, 0, FALSE, FALSE));
    // 15998 is where the last sample starts. A count that reaches beyond the end is no cause for
    // refusal; only the offset must lie inside the data.
    EXPECT_STREQ("", wave.RangeCause(15998, 100, TRUE, TRUE));
    // An offset equal to the size already counts as past it, since no sample starts there.
    EXPECT_STREQ("offset 16000 is past its 16000 data bytes", wave.RangeCause(16000, 0, TRUE, FALSE));
    // The last two arguments replace the names in the message, so a command line can name its own
    // options.
    EXPECT_STREQ("--offset 20000 is past its 16000 data bytes",
                 wave.RangeCause(20000, 0, TRUE, FALSE, "--offset", "--count"));
    // This offset is past the data as well, but the 2 GiB limit is tested first and gives the
    // cause. The limit itself is already too much: a value has to be below it.
    EXPECT_STREQ("offset 2147483648 is not below the limit of 2147483648 bytes",
                 wave.RangeCause(2147483648u, 0, TRUE, FALSE));
    EXPECT_STREQ("count 1073741824000 is not below the limit of 2147483648 bytes",
                 wave.RangeCause(0, 1073741824000u, FALSE, TRUE));
    // A sample takes 2 bytes, so an odd offset would start in the middle of one and pair the wrong
    // bytes.
    EXPECT_STREQ("offset 3 is not a whole number of 16-bit samples", wave.RangeCause(3, 0, TRUE, FALSE));
    // The flag alone is enough: a count of 0 that was given is refused for SPHERE, while the same
    // zeros not given pass in the next line.
    EXPECT_STREQ("offset and count apply to WAVE files only", sphere.RangeCause(0, 0, FALSE, TRUE));
    EXPECT_STREQ("", sphere.RangeCause(0, 0, FALSE, FALSE));
}

TEST(ReadPolicy, GivesTheSystemsCauseForAPathThatCannotBeReadOrWritten)
{
    zoqtest::TempDir dir;
    zoqtest::WriteBytes(dir.File("empty.wav"), {});
    // Five bytes, counted again further down to show that asking about the file as an output did
    // not touch it.
    zoqtest::WriteBytes(dir.File("notes.txt"), {'h', 'i', '!', '\n', 'x'});
    zoqtest::WriteBytes(dir.File("riff.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    zoqtest::WriteBytes(dir.File("nist.sph"), {'N', 'I', 'S', 'T', '_', '1'});
    zoqtest::WriteBytes(dir.File("locked.wav"), {'R', 'I', 'F', 'F'});
    chmod(dir.File("locked.wav").c_str(), 0);
    // Nothing writes to this pipe, so an ordinary open for reading would hang here. The cause has
    // to be found without waiting for a writer.
    ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0666));
    struct Case {
        std::string strPath;
        const char* pszCause;
        // The error number is 0 where the system refused nothing and the cause lies in the file's
        // content.
        int nError;
    };
    // An empty name gives the temporary directory itself. The content causes go by how far the
    // file gets: no bytes, no known tag, a RIFF tag with no chunks behind it, or a SPHERE tag
    // after which the size field is empty.
    std::vector<Case> cases = {
        {dir.File("missing.wav"), "No such file or directory", ENOENT},
        {dir.File(""), "Is a directory", EISDIR},
        {dir.File("empty.wav"), "empty file", 0},
        {dir.File("fifo"), "a pipe, which cannot be positioned", ESPIPE},
        {dir.File("notes.txt"), "not a WAVE or TIMIT file", 0},
        {dir.File("riff.wav"), "a RIFF header without a readable format and data chunk", 0},
        {dir.File("nist.sph"), "a SPHERE header whose size field (\"\") is not a number", 0},
    };
    // Whoever may read every file is not refused it.
    if (geteuid() != 0)
        cases.push_back({dir.File("locked.wav"), "Permission denied", EACCES});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strPath);
        EXPECT_STREQ(c.pszCause, CReadPolicy::InputCause(c.strPath.c_str()));
        EXPECT_EQ(c.nError, CReadPolicy::InputError(c.strPath.c_str()));
    }

    EXPECT_STREQ("Is a directory", CReadPolicy::OutputCause(dir.File("").c_str()));
    // The directory is missing, not the file. A missing file alone is what an output normally
    // finds, and it passes in the next line.
    EXPECT_STREQ("No such file or directory", CReadPolicy::OutputCause(dir.File("no/such/out.wav").c_str()));
    EXPECT_STREQ("", CReadPolicy::OutputCause(dir.File("out.wav").c_str()));
    // Asking must leave nothing behind: a name that was free is still free afterwards.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    EXPECT_STREQ("", CReadPolicy::OutputCause(dir.File("notes.txt").c_str()));
    EXPECT_EQ(5u, zoqtest::ReadBytes(dir.File("notes.txt")).size());
    // A pipe without a reader is written in place once one comes: asked, it
    // neither waits for one nor is refused.
    EXPECT_STREQ("", CReadPolicy::OutputCause(dir.File("fifo").c_str()));

    // A hard link gives one file two names, so comparing the paths would miss it. Writing to one
    // would destroy the input read through the other.
    std::filesystem::create_hard_link(dir.File("notes.txt"), dir.File("link.txt"));
    EXPECT_STREQ(("the same file as the input " + dir.File("notes.txt")).c_str(),
                 CReadPolicy::SameFileCause(dir.File("notes.txt").c_str(), dir.File("link.txt").c_str()));
    // The output does not exist yet, so it cannot be the input, and that is no error.
    EXPECT_STREQ("", CReadPolicy::SameFileCause(dir.File("notes.txt").c_str(), dir.File("out.wav").c_str()));
}

// The causes come from the platform's file calls: a failure there is the
// cause, with the error number the call gave.
TEST(ReadPolicy, TakesThePathsCauseFromThePlatformsFailedCall)
{
    zoqtest::TempDir dir;
    zoqtest::WriteBytes(dir.File("riff.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    const struct {
        const char* pszCall;
        intptr_t nResult;
        const char* pszCause;
        int nError;
    } cases[] = {
        {"mmioOpen", 0, "Input/output error", EIO},
        {"mmioRead", 0, "Input/output error", EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCall);
        zoq::fault::Arm(c.pszCall, 1, c.nResult);
        EXPECT_STREQ(c.pszCause, CReadPolicy::InputCause(dir.File("riff.wav").c_str()));
        // Armed anew, so that the second question meets the failure even if the first has used it
        // up.
        zoq::fault::Arm(c.pszCall, 1, c.nResult);
        EXPECT_EQ(c.nError, CReadPolicy::InputError(dir.File("riff.wav").c_str()));
        // Cleared before the next row, or a failure left armed for one call could show up in the
        // other's case.
        zoq::fault::Reset();
    }
    // A target that cannot be created beside is the output's cause.
    zoq::fault::Arm("mmioOpen.create", 1, ENOSPC);
    EXPECT_STREQ(std::strerror(ENOSPC), CReadPolicy::OutputCause(dir.File("out.wav").c_str()));
    zoq::fault::Reset();
    // The failed attempt leaves no target behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
}
