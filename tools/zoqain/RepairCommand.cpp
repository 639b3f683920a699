#include "RepairCommand.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ArgParser.h"
#include "CommandError.h"
#include "OutputFile.h"
#include "win/RiffWave.h"

namespace fs = std::filesystem;

namespace {

const uint32_t kStreamed = 0xFFFFFFFFu;
const size_t kCopyPiece = 65536;

// Where a size field lies, what it says, and what the file's length allows.
struct SizeField {
    const char* pszName;
    uint64_t nOffset = 0;
    uint32_t nStated = 0;
    uint32_t nFitting = 0;
    bool bBroken = false;

    // Only a size that is wrong and would become another is changed.
    bool Changes() const { return bBroken && nStated != nFitting; }
};

uint32_t Clamp32(uint64_t n)
{
    return n > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(n);
}

bool IsNameCharacter(unsigned char ch)
{
    return std::isalnum(ch) != 0 || ch == ' ';
}

// A chunk header at nAt: four printable characters and a size that fits the
// file, or a chunk cut by the file's end (its header too): four characters
// of a chunk's name, letters, digits or blanks. Sample bytes written past a
// data size (silence above all) are not.
bool ChunkFollows(HMMIO hmmio, uint64_t nAt, uint64_t nLength)
{
    unsigned char chunk[8] = {};
    const uint64_t nHere = std::min<uint64_t>(8, nLength > nAt ? nLength - nAt : 0);
    if (nHere < 4 || nAt > INT32_MAX || mmioSeek(hmmio, static_cast<LONG>(nAt), SEEK_SET) == -1 ||
        mmioRead(hmmio, reinterpret_cast<HPSTR>(chunk), static_cast<LONG>(nHere)) != static_cast<LONG>(nHere))
        return false;
    bool bPrintable = true, bName = true;
    for (int i = 0; i < 4; ++i) {
        bPrintable = bPrintable && chunk[i] >= 0x20 && chunk[i] <= 0x7E;
        bName = bName && IsNameCharacter(chunk[i]);
    }
    if (nHere < 8)
        return bName;
    const uint32_t nSize = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<uint32_t>(chunk[7]) << 24;
    return nAt + 8 + nSize <= nLength ? bPrintable : bName;
}

// A data size is wrong when it is the streamed mark, claims more than the
// file holds, or leaves whole sample frames after it that no chunk, whole or
// cut, accounts for (a recording killed between its saves). A size the file
// holds is right whatever the frame, and so is an empty data chunk followed
// by other chunks. Data that grows to the file's end takes the RIFF size along.
void Judge(HMMIO hmmio, uint64_t nLength, uint64_t nHeld, SizeField& riff, SizeField& data)
{
    const uint64_t nEnd = data.nOffset + 4 + data.nStated + (data.nStated & 1);
    data.bBroken = data.nStated == kStreamed || data.nStated > nHeld ||
                   (data.nStated < data.nFitting && nEnd < nLength && !ChunkFollows(hmmio, nEnd, nLength));
    riff.bBroken = riff.nStated == 0 || riff.nStated == kStreamed || riff.nStated > riff.nFitting || data.Changes();
}

// The RIFF size and the data chunk's size, found as the WAVE reader finds
// the chunks, but up to the file's end rather than the RIFF size, which may
// be the broken one; the data's fitting size is what the file holds after
// its header, in whole sample frames.
void FindSizes(HMMIO hmmio, const std::string& strFile, uint64_t nLength, SizeField& riff, SizeField& data)
{
    MMCKINFO ckFormat, ckData;
    unsigned char header[12];
    // The form type is read even where the RIFF size is too small to hold it.
    if (mmioRead(hmmio, reinterpret_cast<HPSTR>(header), 12) != 12 ||
        mmioFOURCC(header[0], header[1], header[2], header[3]) != FOURCC_RIFF ||
        mmioFOURCC(header[8], header[9], header[10], header[11]) != mmioFOURCC('W', 'A', 'V', 'E'))
        throw CCommandError("zoqain: " + strFile + ": not a RIFF WAVE file");
    riff.nOffset = 4;
    riff.nStated = header[4] | header[5] << 8 | header[6] << 16 | static_cast<uint32_t>(header[7]) << 24;
    riff.nFitting = Clamp32(nLength - 8);
    uint32_t nBlockAlign = 1;
    if (riffWaveDescendFormat(hmmio, &ckFormat, NULL) == MMSYSERR_NOERROR) {
        unsigned char format[14];
        if (ckFormat.cksize >= 14 && mmioRead(hmmio, reinterpret_cast<HPSTR>(format), 14) == 14)
            nBlockAlign = std::max<uint32_t>(1, format[12] | format[13] << 8);
        riffWaveSkip(hmmio, &ckFormat);
    } else {
        mmioSeek(hmmio, 12, SEEK_SET);
    }
    if (riffWaveDescendData(hmmio, &ckData, NULL) != MMSYSERR_NOERROR)
        throw CCommandError("zoqain: " + strFile + ": no data chunk within its length");
    data.nOffset = ckData.dwDataOffset - 4;
    data.nStated = ckData.cksize;
    const uint64_t nHeld = nLength - ckData.dwDataOffset;
    data.nFitting = Clamp32(nHeld - nHeld % nBlockAlign);
    Judge(hmmio, nLength, nHeld, riff, data);
}

void FindSizes(const std::string& strFile, uint64_t nLength, SizeField& riff, SizeField& data)
{
    HMMIO hmmio = mmioOpen(const_cast<LPSTR>(strFile.c_str()), NULL, MMIO_ALLOCBUF | MMIO_READ);
    if (hmmio == NULL)
        throw CCommandError("zoqain: " + strFile + ": not a RIFF WAVE file");
    try {
        FindSizes(hmmio, strFile, nLength, riff, data);
    } catch (...) {
        mmioClose(hmmio, 0);
        throw;
    }
    mmioClose(hmmio, 0);
}

// The bytes of a piece that starts at nStart, with every size that changes.
void PatchPiece(char* pPiece, uint64_t nStart, size_t nBytes, const SizeField& field)
{
    if (!field.Changes())
        return;
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t nAt = field.nOffset + i;
        if (nAt >= nStart && nAt < nStart + nBytes)
            pPiece[nAt - nStart] = static_cast<char>(field.nFitting >> (8 * i));
    }
}

// The copy gets the new sizes and takes the file's place (the target of a
// link, with its mode and owner) only once it is whole on the disk, so that
// the file is never seen half rewritten and a failure leaves it as it was.
void Rewrite(const std::string& strFile, const SizeField& riff, const SizeField& data)
{
    std::ifstream in(strFile, std::ios::binary);
    COutputFile copy(strFile);
    std::vector<char> piece(kCopyPiece);
    for (uint64_t nAt = 0;; nAt += piece.size()) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const size_t nRead = static_cast<size_t>(in.gcount());
        if (nRead == 0)
            break;
        PatchPiece(piece.data(), nAt, nRead, riff);
        PatchPiece(piece.data(), nAt, nRead, data);
        copy.Write(piece.data(), nRead);
    }
    if (in.bad())
        throw CCommandError("zoqain: " + strFile + ": " + std::strerror(errno));
    copy.Commit();
}

}  // namespace

CRepairCommand::CRepairCommand()
    : CCommand({"repair",
                "gives a WAVE file cut short the sizes of what it holds",
                "FILE.wav",
                1,
                1,
                "Rewrites the RIFF and data sizes of a WAVE file cut short, such as a\n"
                "recording whose program was killed, from the file's length: a size of 0,\n"
                "of 0xFFFFFFFF, larger than the file, or a data size that leaves whole\n"
                "sample frames after it that no chunk (whole, or cut by the file's end)\n"
                "accounts for becomes what the file holds (the data in whole sample\n"
                "frames). A valid file is left alone whatever its frame size: a data size\n"
                "the file holds, an empty data chunk followed by other chunks. The new\n"
                "header goes into a copy beside the file (under a hidden name of its own,\n"
                "with the file's mode and owner), which takes the file's place only once\n"
                "it is on the disk; a link's target is repaired and the link stays. A\n"
                "failure (a full disk) leaves the file as it was and nothing beside it.\n"
                "Prints each size it changed, or that none needed it.\n",
                {}})
{
}

int CRepairCommand::Run(const CArgParser& args)
{
    const std::string strFile = args.Operands()[0];
    std::error_code error;
    const uint64_t nLength = fs::file_size(strFile, error);
    if (error)
        throw CCommandError("zoqain: " + strFile + ": " + error.message());
    if (!fs::is_regular_file(strFile) || nLength < 12)
        throw CCommandError("zoqain: " + strFile + ": not a RIFF WAVE file");
    SizeField riff{"RIFF size"}, data{"data size"};
    FindSizes(strFile, nLength, riff, data);
    if (!riff.Changes() && !data.Changes()) {
        std::printf("%s: sizes fit the file; nothing changed\n", strFile.c_str());
        return 0;
    }
    Rewrite(strFile, riff, data);
    for (const SizeField* pField : {&riff, &data})
        if (pField->Changes())
            std::printf("%s: %s %u -> %u\n", strFile.c_str(), pField->pszName, pField->nStated, pField->nFitting);
    return 0;
}
