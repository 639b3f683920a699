#include "RepairCommand.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ArgParser.h"
#include "CommandError.h"
#include "win/RiffWave.h"

namespace fs = std::filesystem;

namespace {

const uint32_t kStreamed = 0xFFFFFFFFu;

// Where a size field lies, what it says, and what the file's length allows.
struct SizeField {
    const char* pszName;
    uint64_t nOffset = 0;
    uint32_t nStated = 0;
    uint32_t nFitting = 0;

    // A size that cannot be right: none, the streamed mark, or more than is there.
    bool Broken() const { return nStated == 0 || nStated == kStreamed || nStated > nFitting; }
};

uint32_t Clamp32(uint64_t n) { return n > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(n); }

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

void PutU32(std::fstream& out, uint64_t nOffset, uint32_t n)
{
    const char bytes[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                           static_cast<char>(n >> 24)};
    out.seekp(static_cast<std::streamoff>(nOffset));
    out.write(bytes, 4);
}

// The copy gets the new sizes and is renamed over the file, so that the file
// is never seen half rewritten.
void Rewrite(const std::string& strFile, const SizeField& riff, const SizeField& data)
{
    const std::string strCopy = strFile + ".repair";
    std::error_code error;
    fs::copy_file(strFile, strCopy, fs::copy_options::overwrite_existing, error);
    if (error)
        throw CCommandError("zoqain: " + strCopy + ": " + error.message());
    {
        std::fstream out(strCopy, std::ios::binary | std::ios::in | std::ios::out);
        for (const SizeField* pField : {&riff, &data})
            if (pField->Broken())
                PutU32(out, pField->nOffset, pField->nFitting);
        out.flush();
        if (!out) {
            fs::remove(strCopy, error);
            throw CCommandError("zoqain: " + strCopy + ": the new sizes could not be written");
        }
    }
    fs::rename(strCopy, strFile, error);
    if (error) {
        fs::remove(strCopy, error);
        throw CCommandError("zoqain: " + strFile + ": the repaired copy could not take its place");
    }
}

}  // namespace

CRepairCommand::CRepairCommand()
    : CCommand({"repair", "gives a WAVE file cut short the sizes of what it holds", "FILE.wav", 1, 1,
                "Rewrites the RIFF and data sizes of a WAVE file cut short, such as a\n"
                "recording whose program was killed, from the file's length: a size of 0,\n"
                "of 0xFFFFFFFF, or larger than the file becomes what the file holds (the\n"
                "data in whole sample frames). The new header goes into a copy of the\n"
                "file, FILE.wav.repair, which then takes the file's place, so the file is\n"
                "never left half rewritten. Prints each size it changed, or that none\n"
                "needed it.\n",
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
    if (!riff.Broken() && !data.Broken()) {
        std::printf("%s: sizes fit the file; nothing changed\n", strFile.c_str());
        return 0;
    }
    Rewrite(strFile, riff, data);
    for (const SizeField* pField : {&riff, &data})
        if (pField->Broken())
            std::printf("%s: %s %u -> %u\n", strFile.c_str(), pField->pszName, pField->nStated, pField->nFitting);
    return 0;
}
