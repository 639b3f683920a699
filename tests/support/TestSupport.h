// Shared test helpers: temporary folders, fixture files, opening sound files,
// message pumping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "win/WinTypes.h"

namespace zoqtest {

// The fields of utterance aks0_sa1's SPHERE header as the TIMIT corpus has
// them, in its order, without the first two lines and the end mark.
inline constexpr char kTimitCorpusFields[] = "database_id -s5 TIMIT\n"
                                             "database_version -s3 1.0\n"
                                             "utterance_id -s8 aks0_sa1\n"
                                             "channel_count -i 1\n"
                                             "sample_count -i 63488\n"
                                             "sample_rate -i 16000\n"
                                             "sample_min -i -6967\n"
                                             "sample_max -i 7710\n"
                                             "sample_n_bytes -i 2\n"
                                             "sample_byte_format -s2 01\n"
                                             "sample_sig_bits -i 16\n";

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A tmpfs of a few KiB mounted on a fresh folder, for runs on a full disk;
// Mounted() is false (the caller skips) where the tests may not mount.
class SmallDisk {
public:
    explicit SmallDisk(unsigned nKiB = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_bMounted; }
    std::string File(const std::string& name) const { return m_dir.File(name); }
    const std::filesystem::path& Path() const { return m_dir.Path(); }
    // Takes every free byte with a file of its own ("filler").
    void Fill() const;

private:
    TempDir m_dir;
    bool m_bMounted = false;
};

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Little-endian appenders for building fixtures byte by byte.
void PutU16(std::vector<uint8_t>& out, uint32_t v);
void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutTag(std::vector<uint8_t>& out, const char* fourcc);

// The body of a PCM "fmt " chunk, cut or zero-padded to size bytes; the byte
// rate follows from rate and blockAlign.
std::vector<uint8_t> MakeFormat(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bitsPerSample,
                                size_t size = 16);
// A canonical RIFF WAVE file: a "fmt " chunk of fmtSize bytes (16, 18 or more)
// and a "data" chunk holding the given bytes.
std::vector<uint8_t> MakeWave(uint32_t rate, uint16_t channels, uint16_t bitsPerSample,
                              const std::vector<uint8_t>& data, uint32_t fmtSize = 16);
// The same for 16-bit samples.
std::vector<uint8_t> MakeWave16(uint32_t rate, const std::vector<int16_t>& samples, uint16_t channels = 1);
std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples);

// What a sound file reader's OpenRead answered; a field it did not write
// keeps 0xDEAD.
struct OpenedFile {
    BOOL bOpened = FALSE;
    DWORD dwRate = 0xDEAD;
    DWORD dwBytesPerSample = 0xDEAD;
    DWORD dwSamples = 0xDEAD;
};

template <class Reader>
OpenedFile OpenForReading(Reader& reader, const std::string& path)
{
    OpenedFile o;
    o.bOpened = reader.OpenRead(path.c_str(), &o.dwRate, &o.dwBytesPerSample, &o.dwSamples);
    return o;
}

// Dispatches every message queued for this thread.
// The virtual card as a fresh process finds it: no input or output file,
// the pace of the environment, the library's own rates, no fault armed.
void UseVirtualCard();

void PumpMessages();
// How many times the file at path is opened while run() runs, as a watch on
// it tells; -1 (and a failure) when it cannot be watched.
int OpensDuring(const std::string& path, const std::function<void()>& run);
// Dispatches messages until cond() holds or nTimeoutMs pass; the result of cond().
bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs = 5000);

}  // namespace zoqtest
