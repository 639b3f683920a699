#include "win/drivers/VirtualInputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zoq::wave {
namespace {

const uint16_t kFormatPcm = 1;

uint32_t ReadU32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

VirtualInputFile::~VirtualInputFile()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool VirtualInputFile::Open(const char* pszPath, DWORD dwCardRate, std::string& strWhy)
{
    // Not waiting for a writer: a pipe without one reads as empty at once.
    m_fd = open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        strWhy = std::string("virtual card: cannot open input file ") + pszPath;
        return false;
    }
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_bSeekable = S_ISREG(st.st_mode);
    if (!FindData()) {
        strWhy = std::string("virtual card: not a 16-bit mono PCM WAVE file: ") + pszPath;
        return false;
    }
    // Played at the card's rate, another rate's samples would come out at
    // the wrong speed without a word.
    if (m_dwRate != dwCardRate) {
        strWhy = std::string("virtual card: input file ") + pszPath + " is at " + std::to_string(m_dwRate) +
                 " Hz, the card runs at " + std::to_string(dwCardRate) + " Hz";
        return false;
    }
    return true;
}

bool VirtualInputFile::ReadExactly(void* p, size_t n)
{
    auto* pBytes = static_cast<uint8_t*>(p);
    size_t nDone = 0;
    while (nDone < n) {
        const ssize_t nRead = read(m_fd, pBytes + nDone, n - nDone);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return false;
        nDone += static_cast<size_t>(nRead);
    }
    return true;
}

// Past a chunk's body: by seeking where that is possible, else by reading.
bool VirtualInputFile::Skip(uint64_t nBytes)
{
    if (m_bSeekable)
        return lseek(m_fd, static_cast<off_t>(nBytes), SEEK_CUR) >= 0;
    uint8_t discard[4096];
    while (nBytes > 0) {
        const size_t nPiece = nBytes < sizeof discard ? static_cast<size_t>(nBytes) : sizeof discard;
        if (!ReadExactly(discard, nPiece))
            return false;
        nBytes -= nPiece;
    }
    return true;
}

// Walks the chunks to the data of a file whose format is 16-bit mono PCM.
bool VirtualInputFile::FindData()
{
    uint8_t header[12];
    if (!ReadExactly(header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;
    uint64_t nAt = 12;
    bool bFormatOk = false;
    for (;;) {
        uint8_t chunk[8];
        if (!ReadExactly(chunk, 8))
            return false;
        const uint32_t nSize = ReadU32(chunk + 4);
        nAt += 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            m_nDataStart = nAt;
            m_nDataBytes = nSize & ~1u;
            return bFormatOk;
        }
        uint64_t nBody = static_cast<uint64_t>(nSize) + (nSize & 1);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && nSize >= 16) {
            uint8_t format[16];
            if (!ReadExactly(format, 16))
                return false;
            bFormatOk = ReadU16(format) == kFormatPcm && ReadU16(format + 2) == 1 && ReadU16(format + 14) == 16;
            m_dwRate = ReadU32(format + 4);
            nBody -= 16;
        }
        if (!Skip(nBody))
            return false;
        nAt += static_cast<uint64_t>(nSize) + (nSize & 1);
    }
}

bool VirtualInputFile::Rewind()
{
    if (!m_bSeekable || m_nDataPos == 0 || lseek(m_fd, static_cast<off_t>(m_nDataStart), SEEK_SET) < 0)
        return false;
    m_nDataPos = 0;
    return true;
}

void VirtualInputFile::Read(int16_t* pSamples, size_t nSamples)
{
    auto* pBytes = reinterpret_cast<uint8_t*>(pSamples);
    const size_t nWanted = 2 * nSamples;
    size_t nDone = 0;
    while (nDone < nWanted && !m_bEnded) {
        const uint64_t nLeft = m_nDataBytes - m_nDataPos;
        const size_t nAsk = nLeft < nWanted - nDone ? static_cast<size_t>(nLeft) : nWanted - nDone;
        ssize_t nRead = nAsk > 0 ? read(m_fd, pBytes + nDone, nAsk) : 0;
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead > 0) {
            nDone += static_cast<size_t>(nRead);
            m_nDataPos += static_cast<uint64_t>(nRead);
            continue;
        }
        // The loop starts on a whole sample: an odd byte left by a file that
        // ends mid-sample is dropped, not joined to the first one again.
        nDone &= ~static_cast<size_t>(1);
        if (!Rewind()) {
            // The data ran out (or the file holds less than it says) where
            // there is no going back: silence from here on.
            m_bEnded = true;
        }
    }
    // An odd byte read last stays half a sample: it is silenced with the rest.
    nDone &= ~static_cast<size_t>(1);
    std::memset(pBytes + nDone, 0, nWanted - nDone);
}

}  // namespace zoq::wave
