// The state behind a buffered RIFF handle, shared by the two sources of the
// service: the opens, the replacing file's commit and the close
// (MmioOpen.cpp), and the reads, writes and chunks (Mmio.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/Mmio.h"

namespace zoq::mmio {

// A file read in small pieces costs one system call for every 32 KiB (a
// smaller file: its own size), so that a reader that paces itself, as
// playback does, soon sees a file cut under it; a reader that reads as fast
// as it is asked widens that (mmioSetReadWindow).
const size_t kBufferBytes = 32768;
const size_t kMinBufferBytes = 4096;
// The first fill takes what a header needs: a file asked only for its
// header (its facts) is not copied whole.
const size_t kFirstWindowBytes = 4096;
// A file read in pieces of 16 KiB or more fills a window of 256 KiB from its
// first such read on: a call costs more than copying a block of a second out
// of the window. The room for it is taken at the open, so that no read
// allocates.
const size_t kWideWindowFrom = 16384;
const size_t kWideWindowBytes = 262144;
// A read at least this long goes straight into the caller's buffer: the call
// that it saves no longer pays for the copy through the window.
const size_t kDirectReadBytes = 65536;
// The most bytes a writer holds that are not yet on the disk, unless
// mmioSetBuffer gave it room for more.
const size_t kMaxUnwrittenBytes = 16384;
// The room mmioSetBuffer gives at most.
const size_t kMaxBufferBytes = 16777216;
const int64_t kMaxPosition = INT32_MAX;

struct MmioFile : HMMIO__ {
    int fd = -1;
    // An MMIO_REPLACE file not yet in place: its own name and the one it takes.
    std::string strStaged;
    std::string strTarget;
    std::string strFolder;  // kept, so that the commit allocates nothing
    bool bWrite = false;
    int64_t nPos = 0;  // the caller's position
    int64_t nEnd = 0;  // the file's length as far as it is known
    int64_t nFdPos = 0;  // where the descriptor stands
    char* pBuffer = nullptr;
    size_t nBufCap = 0;
    size_t nWindow = 0;  // what a read into the buffer asks for; at most nBufCap
    size_t nReadWindow = kBufferBytes;  // what nWindow grows to after the first fill
    int64_t nBufStart = 0;
    size_t nBufLen = 0;
    bool bDirty = false;  // the buffer holds bytes not yet written
    size_t nMaxUnwritten = kMaxUnwrittenBytes;  // at most nBufCap
};

// What MMIO_DELETE hands back: not a file, only a non-null success.
extern HMMIO__ g_deletedHandle;

// Records why a call failed; the system's errno when it gave none of use.
void NoteError(int nError);

// A fault point of one system call: when it trips, errno is what the test
// chose (EIO by default), as if the call itself had failed.
bool SystemCallFails(const char* pszCall);

// Writes what the buffer holds for the file; false when a byte did not get there.
bool Flush(MmioFile* pFile);

inline MmioFile* FileOf(HMMIO hmmio)
{
    if (hmmio == nullptr || hmmio == &g_deletedHandle)
        return nullptr;
    return static_cast<MmioFile*>(hmmio);
}

inline MMRESULT FaultResult(intptr_t nResult, MMRESULT nDefault)
{
    return nResult != 0 ? static_cast<MMRESULT>(nResult) : nDefault;
}

}  // namespace zoq::mmio
