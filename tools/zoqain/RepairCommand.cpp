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

uint32_t U32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadAt(std::ifstream& in, uint64_t nOffset, unsigned char* p, size_t n)
{
    in.seekg(static_cast<std::streamoff>(nOffset));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(p), static_cast<std::streamsize>(n)));
}

uint32_t Clamp32(uint64_t n) { return n > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(n); }

// The RIFF size and the data chunk's size, found by walking the chunks; the
// data's fitting size is what the file holds after its header, in whole
// sample frames.
void FindSizes(const std::string& strFile, uint64_t nLength, SizeField& riff, SizeField& data)
{
    std::ifstream in(strFile, std::ios::binary);
    unsigned char header[12];
    if (!in || !ReadAt(in, 0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        throw CCommandError("zoqain: " + strFile + ": not a RIFF WAVE file");
    riff.nOffset = 4;
    riff.nStated = U32(header + 4);
    riff.nFitting = Clamp32(nLength - 8);
    uint32_t nBlockAlign = 1;
    for (uint64_t nAt = 12; nAt + 8 <= nLength;) {
        unsigned char chunk[8];
        if (!ReadAt(in, nAt, chunk, 8))
            break;
        const uint32_t nSize = U32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char format[14];
            if (nAt + 8 + 14 <= nLength && ReadAt(in, nAt + 8, format, 14))
                nBlockAlign = std::max<uint32_t>(1, format[12] | format[13] << 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data.nOffset = nAt + 4;
            data.nStated = nSize;
            const uint64_t nHeld = nLength - (nAt + 8);
            data.nFitting = Clamp32(nHeld - nHeld % nBlockAlign);
            return;
        }
        nAt += 8 + static_cast<uint64_t>(nSize) + (nSize & 1);
    }
    throw CCommandError("zoqain: " + strFile + ": no data chunk within its length");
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
