// Buffered RIFF file I/O over a POSIX file descriptor. One buffer serves both
// directions: a clean window of the file while reading, a run of bytes not yet
// on the disk while writing. Positions are 64-bit inside and checked against
// the 32-bit offsets of the interface.

#include "win/Mmio.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "win/FaultInjection.h"

namespace {

// A file read in small pieces costs one system call for every 32 KiB (a
// smaller file: its own size), so that a reader that paces itself, as
// playback does, soon sees a file cut under it.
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
// The most bytes a writer holds that are not yet on the disk.
const size_t kMaxUnwrittenBytes = 16384;
const int64_t kMaxPosition = INT32_MAX;

struct MmioFile : HMMIO__ {
    int fd = -1;
    // An MMIO_REPLACE file not yet in place: its own name and the one it takes.
    std::string strStaged;
    std::string strTarget;
    std::string strFolder;  // kept, so that the commit allocates nothing
    bool bWrite = false;
    int64_t nPos = 0;     // the caller's position
    int64_t nEnd = 0;     // the file's length as far as it is known
    int64_t nFdPos = 0;   // where the descriptor stands
    char* pBuffer = nullptr;
    size_t nBufCap = 0;
    size_t nWindow = 0;  // what a read into the buffer asks for; at most nBufCap
    int64_t nBufStart = 0;
    size_t nBufLen = 0;
    bool bDirty = false;  // the buffer holds bytes not yet written
};

// What MMIO_DELETE hands back: not a file, only a non-null success.
HMMIO__ g_deletedHandle;

thread_local int t_nLastError = 0;

// Records why a call failed; the system's errno when it gave none of use.
void NoteError(int nError)
{
    t_nLastError = nError != 0 ? nError : EIO;
}

// A fault point of one system call: when it trips, errno is what the test
// chose (EIO by default), as if the call itself had failed.
bool SystemCallFails(const char* pszCall)
{
    intptr_t nResult = 0;
    if (!zoq::fault::ShouldFail(pszCall, &nResult))
        return false;
    errno = nResult != 0 ? static_cast<int>(nResult) : EIO;
    return true;
}

MmioFile* FileOf(HMMIO hmmio)
{
    if (hmmio == nullptr || hmmio == &g_deletedHandle)
        return nullptr;
    return static_cast<MmioFile*>(hmmio);
}

// Reads past the bytes up to nPos of a pipe, which has no other way
// forward: 1 when there, 0 at its end, -1 on error.
int SkipForward(MmioFile* pFile, int64_t nPos)
{
    char discard[4096];
    while (pFile->nFdPos < nPos) {
        const int64_t nLeft = nPos - pFile->nFdPos;
        const ssize_t n = read(pFile->fd, discard, nLeft < 4096 ? static_cast<size_t>(nLeft) : sizeof discard);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? -1 : 0;
        pFile->nFdPos += n;
    }
    return 1;
}

// At the descriptor's own position a plain read or write, which a pipe takes
// too; anywhere else a positional one, which leaves the descriptor where it
// stands: nothing is ever seeked, so a size patch in front of a growing
// recording costs one call and the recording's next write none more. A
// pipe, which has no positions, is read forward to the place asked for.
ssize_t ReadOnce(MmioFile* pFile, int64_t nPos, char* pDest, size_t nBytes)
{
    if (nPos != pFile->nFdPos) {
        const ssize_t n = pread(pFile->fd, pDest, nBytes, static_cast<off_t>(nPos));
        if (n >= 0 || errno != ESPIPE || nPos < pFile->nFdPos)
            return n;
        const int nSkipped = SkipForward(pFile, nPos);
        if (nSkipped <= 0)
            return nSkipped;
    }
    ssize_t n = read(pFile->fd, pDest, nBytes);
    pFile->nFdPos += n > 0 ? n : 0;
    return n;
}

ssize_t WriteOnce(MmioFile* pFile, int64_t nPos, const char* pSrc, size_t nBytes)
{
    if (nPos == pFile->nFdPos) {
        ssize_t n = write(pFile->fd, pSrc, nBytes);
        pFile->nFdPos += n > 0 ? n : 0;
        return n;
    }
    return pwrite(pFile->fd, pSrc, nBytes, static_cast<off_t>(nPos));
}

// Bytes read at nPos, 0 at the end of the file, -1 on error. The bytes there
// are now: a pipe's reader is not kept waiting for more than are written.
int64_t ReadAt(MmioFile* pFile, int64_t nPos, char* pDest, size_t nBytes)
{
    for (;;) {
        ssize_t n = ReadOnce(pFile, nPos, pDest, nBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            NoteError(errno);
            return -1;
        }
        return n;
    }
}

// Bytes written at nPos; fewer than asked means the write failed there.
size_t WriteAt(MmioFile* pFile, int64_t nPos, const char* pSrc, size_t nBytes)
{
    size_t nDone = 0;
    while (nDone < nBytes) {
        ssize_t n = WriteOnce(pFile, nPos + static_cast<int64_t>(nDone), pSrc + nDone, nBytes - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing has met the end of the room.
            NoteError(n < 0 ? errno : ENOSPC);
            break;
        }
        nDone += static_cast<size_t>(n);
    }
    if (nPos + static_cast<int64_t>(nDone) > pFile->nEnd)
        pFile->nEnd = nPos + static_cast<int64_t>(nDone);
    return nDone;
}

// A failed write leaves the caller's position where the bytes on the disk
// end, so that an ascent records only what was really written.
bool WriteOrTruncate(MmioFile* pFile, int64_t nPos, const char* pSrc, size_t nBytes)
{
    size_t nDone = WriteAt(pFile, nPos, pSrc, nBytes);
    if (nDone == nBytes)
        return true;
    pFile->nPos = nPos + static_cast<int64_t>(nDone);
    return false;
}

bool Flush(MmioFile* pFile)
{
    if (!pFile->bDirty) {
        pFile->nBufLen = 0;
        return true;
    }
    pFile->bDirty = false;
    size_t nLen = pFile->nBufLen;
    pFile->nBufLen = 0;
    return WriteOrTruncate(pFile, pFile->nBufStart, pFile->pBuffer, nLen);
}

LONG BufferedRead(MmioFile* pFile, char* pDest, LONG cch)
{
    // Mostly the bytes wanted lie in the window already: one copy and done.
    const int64_t nInWindow = pFile->nPos - pFile->nBufStart;
    if (!pFile->bDirty && cch > 0 && nInWindow >= 0 && nInWindow + cch <= static_cast<int64_t>(pFile->nBufLen)) {
        memcpy(pDest, pFile->pBuffer + nInWindow, static_cast<size_t>(cch));
        pFile->nPos += cch;
        return cch;
    }
    if (pFile->bDirty && !Flush(pFile))
        return -1;
    size_t nWanted = static_cast<size_t>(cch);
    size_t nDone = 0;
    while (nDone < nWanted) {
        int64_t nBufEnd = pFile->nBufStart + static_cast<int64_t>(pFile->nBufLen);
        if (pFile->nPos >= pFile->nBufStart && pFile->nPos < nBufEnd) {
            size_t nOffset = static_cast<size_t>(pFile->nPos - pFile->nBufStart);
            size_t nTake = pFile->nBufLen - nOffset;
            if (nTake > nWanted - nDone)
                nTake = nWanted - nDone;
            memcpy(pDest + nDone, pFile->pBuffer + nOffset, nTake);
            nDone += nTake;
            pFile->nPos += static_cast<int64_t>(nTake);
            continue;
        }
        int64_t n;
        if (nWanted - nDone >= kDirectReadBytes) {
            n = ReadAt(pFile, pFile->nPos, pDest + nDone, nWanted - nDone);
            if (n > 0) {
                nDone += static_cast<size_t>(n);
                pFile->nPos += n;
            }
        } else {
            if (nWanted - nDone >= kWideWindowFrom)
                pFile->nWindow = pFile->nBufCap;
            n = ReadAt(pFile, pFile->nPos, pFile->pBuffer, pFile->nWindow);
            pFile->nBufStart = pFile->nPos;
            pFile->nBufLen = n > 0 ? static_cast<size_t>(n) : 0;
            pFile->nWindow = std::max(pFile->nWindow, std::min(pFile->nBufCap, kBufferBytes));
        }
        if (n < 0)
            return -1;
        if (n == 0)
            break;
    }
    return static_cast<LONG>(nDone);
}

LONG BufferedWrite(MmioFile* pFile, const char* pSrc, LONG cch)
{
    size_t nBytes = static_cast<size_t>(cch);
    // Refused whole: nothing of it reaches the file.
    if (pFile->nPos + static_cast<int64_t>(nBytes) > kMaxPosition) {
        NoteError(EOVERFLOW);
        return -1;
    }
    int64_t nBufEnd = pFile->nBufStart + static_cast<int64_t>(pFile->nBufLen);
    bool bAppends = pFile->bDirty && pFile->nPos == nBufEnd;
    if (!bAppends || pFile->nBufLen + nBytes > kMaxUnwrittenBytes) {
        if (!Flush(pFile))
            return -1;
        pFile->nBufStart = pFile->nPos;
    }
    if (nBytes >= kMaxUnwrittenBytes) {
        if (!WriteOrTruncate(pFile, pFile->nPos, pSrc, nBytes))
            return -1;
    } else {
        memcpy(pFile->pBuffer + pFile->nBufLen, pSrc, nBytes);
        pFile->nBufLen += nBytes;
        pFile->bDirty = pFile->nBufLen > 0;
    }
    pFile->nPos += static_cast<int64_t>(nBytes);
    if (pFile->nPos > pFile->nEnd)
        pFile->nEnd = pFile->nPos;
    return cch;
}

bool ReadExactly(MmioFile* pFile, void* pDest, LONG cch)
{
    return BufferedRead(pFile, static_cast<char*>(pDest), cch) == cch;
}

void PackDword(char* p, DWORD dw)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(dw >> (8 * i));
}

bool WriteDword(MmioFile* pFile, DWORD dw)
{
    char bytes[4];
    PackDword(bytes, dw);
    return BufferedWrite(pFile, bytes, 4) == 4;
}

DWORD ReadDword(const unsigned char* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

bool IsContainer(FOURCC ckid)
{
    return ckid == FOURCC_RIFF || ckid == FOURCC_LIST;
}

// The deleting open: only a regular file goes, never a device, a pipe, a
// folder or what a symbolic link points to.
HMMIO RemoveRegularFile(LPCSTR pszFileName)
{
    struct stat st;
    if (lstat(pszFileName, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    if (unlink(pszFileName) != 0)
        return nullptr;
    return &g_deletedHandle;
}

int AccessFlags(DWORD fdwOpen)
{
    if (fdwOpen & MMIO_READWRITE)
        return O_RDWR;
    return (fdwOpen & MMIO_WRITE) ? O_WRONLY : O_RDONLY;
}

// A handle for an open descriptor, which it then owns; null (the descriptor
// closed) for a folder or when memory runs out. The open did not wait for a
// pipe's partner; its reads and writes do. A regular file never waits, so
// its flags are left as they are.
MmioFile* AdoptDescriptor(int fd, DWORD fdwOpen)
{
    struct stat st;
    const bool bStated = fstat(fd, &st) == 0;
    const bool bRegular = bStated && S_ISREG(st.st_mode);
    if (!bStated || S_ISDIR(st.st_mode) || (!bRegular && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        NoteError(bStated && S_ISDIR(st.st_mode) ? EISDIR : errno);
        close(fd);
        return nullptr;
    }
    const bool bWrite = (fdwOpen & (MMIO_WRITE | MMIO_READWRITE)) != 0;
    size_t nBufCap = kBufferBytes;
    if (bRegular && !bWrite)
        nBufCap = std::clamp(static_cast<size_t>(st.st_size), kMinBufferBytes, kWideWindowBytes);
    MmioFile* pFile = new (std::nothrow) MmioFile;
    char* pBuffer = new (std::nothrow) char[nBufCap];
    if (pFile == nullptr || pBuffer == nullptr) {
        delete pFile;
        delete[] pBuffer;
        NoteError(ENOMEM);
        close(fd);
        return nullptr;
    }
    pFile->fd = fd;
    pFile->bWrite = bWrite;
    pFile->pBuffer = pBuffer;
    pFile->nBufCap = nBufCap;
    pFile->nWindow = std::min(nBufCap, kFirstWindowBytes);
    // A device or a pipe has no length to bound a chunk search by.
    pFile->nEnd = bRegular ? static_cast<int64_t>(st.st_size) : INT64_MAX;
    return pFile;
}

HMMIO OpenFile(LPCSTR pszFileName, DWORD fdwOpen)
{
    // Not blocking on a pipe without a partner: such an open fails at once.
    int nFlags = O_CLOEXEC | O_NONBLOCK | AccessFlags(fdwOpen);
    if (fdwOpen & MMIO_CREATE)
        nFlags |= O_CREAT | O_TRUNC;
    int fd = open(pszFileName, nFlags, 0666);
    if (fd < 0) {
        NoteError(errno);
        return nullptr;
    }
    return AdoptDescriptor(fd, fdwOpen);
}

std::string FolderOf(const std::string& strPath)
{
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

// A path into the system's table of a process's open files (/dev/stdout
// leads to /proc/self/fd/1): the file is the one the descriptor has open,
// which a link there names only by words ("pipe:[N]").
bool IsDescriptorPath(const std::string& strPath)
{
    return strPath.compare(0, 8, "/dev/fd/") == 0 ||
           (strPath.compare(0, 6, "/proc/") == 0 && strPath.find("/fd/") != std::string::npos);
}

// The file a path names once its symbolic links are followed; for a link
// that leads nowhere, the file it would name. A loop is left to the open.
// *pbDescriptor tells whether a link on the way names an open descriptor.
std::string FollowLinks(std::string strPath, bool* pbDescriptor)
{
    *pbDescriptor = IsDescriptorPath(strPath);
    for (int nHops = 0; nHops < 40 && !*pbDescriptor; ++nHops) {
        char szLink[PATH_MAX];
        const ssize_t n = readlink(strPath.c_str(), szLink, sizeof szLink - 1);
        if (n < 0)
            break;
        szLink[n] = '\0';
        strPath = szLink[0] == '/' ? std::string(szLink) : FolderOf(strPath) + szLink;
        *pbDescriptor = IsDescriptorPath(strPath);
    }
    return strPath;
}

// A name of its own beside strTarget: hidden, short enough for any folder.
std::string StagedName(const std::string& strTarget, unsigned nTry)
{
    static std::atomic<unsigned> s_nCount{0};
    const std::string strFolder = FolderOf(strTarget);
    const std::string strBase = strTarget.substr(strFolder.size()).substr(0, 200);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long nTag = static_cast<unsigned long>(getpid()) * 2654435761u ^
                               static_cast<unsigned long>(now.tv_nsec) ^ (s_nCount++ * 40503u + nTry);
    char szTag[32];
    snprintf(szTag, sizeof szTag, ".%08lx.new", nTag & 0xFFFFFFFFul);
    return strFolder + "." + strBase + szTag;
}

// A new file beside strTarget with the mode (and, where the system lets us,
// the owner) of pOld, or the mode a new file gets when pOld is null.
int CreateStaged(const std::string& strTarget, const struct stat* pOld, DWORD fdwOpen, std::string& strStaged)
{
    for (unsigned nTry = 0; nTry < 100; ++nTry) {
        strStaged = StagedName(strTarget, nTry);
        if (SystemCallFails("mmioOpen.create"))
            return -1;
        const int fd = open(strStaged.c_str(), O_CLOEXEC | O_CREAT | O_EXCL | AccessFlags(fdwOpen), 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || pOld == nullptr)
            return fd;
        // Only root may give a file away; anyone else's copy stays theirs.
        if (fchmod(fd, pOld->st_mode & 07777) == 0 &&
            (geteuid() != 0 || fchown(fd, pOld->st_uid, pOld->st_gid) == 0))
            return fd;
        const int nError = errno;
        close(fd);
        unlink(strStaged.c_str());
        errno = nError;
        return -1;
    }
    errno = EEXIST;
    return -1;
}

// MMIO_REPLACE: a regular file, or none, is written beside; anything else in
// place, and so is whatever an open descriptor's name reaches (standard
// output redirected into a file is that descriptor's file, not a name to
// put another file at). A file the caller may not write is refused, as its
// open would be.
HMMIO OpenReplacing(LPCSTR pszFileName, DWORD fdwOpen)
{
    try {
        bool bDescriptor = false;
        const std::string strTarget = FollowLinks(pszFileName, &bDescriptor);
        if (bDescriptor)
            return OpenFile(pszFileName, fdwOpen);
        struct stat st;
        const bool bExists = stat(strTarget.c_str(), &st) == 0;
        // Only a path that names nothing (ENOENT) is a new file; a loop of
        // links or a folder that cannot be searched is refused.
        if (!bExists && errno != ENOENT) {
            NoteError(errno);
            return nullptr;
        }
        if (bExists && !S_ISREG(st.st_mode))
            return OpenFile(pszFileName, fdwOpen);
        if (bExists && access(strTarget.c_str(), W_OK) != 0) {
            NoteError(errno);
            return nullptr;
        }
        std::string strStaged;
        const int fd = CreateStaged(strTarget, bExists ? &st : nullptr, fdwOpen, strStaged);
        if (fd < 0) {
            NoteError(errno);
            return nullptr;
        }
        MmioFile* pFile = AdoptDescriptor(fd, fdwOpen);
        if (pFile == nullptr) {
            unlink(strStaged.c_str());
            return nullptr;
        }
        pFile->strStaged = strStaged;
        pFile->strTarget = strTarget;
        pFile->strFolder = FolderOf(strTarget);
        return pFile;
    } catch (const std::bad_alloc&) {
        NoteError(ENOMEM);
        return nullptr;
    }
}

// Puts the folder's entries on the disk: a rename is durable only so.
bool SyncFolder(const std::string& strFolder)
{
    const int fd = open(strFolder.empty() ? "." : strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool bSynced = !SystemCallFails("mmioCommit.fsync") && fsync(fd) == 0;
    const int nError = errno;
    close(fd);
    errno = nError;
    return bSynced;
}

MMRESULT FaultResult(intptr_t nResult, MMRESULT nDefault)
{
    return nResult != 0 ? static_cast<MMRESULT>(nResult) : nDefault;
}

// Where a search inside pParent (or the whole file) must stop.
int64_t SearchEnd(const MmioFile* pFile, LPCMMCKINFO pParent)
{
    int64_t nEnd = pFile->nEnd;
    if (pParent != nullptr) {
        int64_t nParentEnd = static_cast<int64_t>(pParent->dwDataOffset) + pParent->cksize;
        if (nParentEnd < nEnd)
            nEnd = nParentEnd;
    }
    return nEnd;
}

bool Matches(const MMCKINFO& found, LPCMMCKINFO pWanted, UINT fuDescend)
{
    if (fuDescend & MMIO_FINDCHUNK)
        return found.ckid == pWanted->ckid;
    if (fuDescend & MMIO_FINDRIFF)
        return found.ckid == FOURCC_RIFF && found.fccType == pWanted->fccType;
    if (fuDescend & MMIO_FINDLIST)
        return found.ckid == FOURCC_LIST && found.fccType == pWanted->fccType;
    return true;
}

// Reads the chunk header at the current position; false when none fits
// before nEnd.
bool ReadChunkHeader(MmioFile* pFile, int64_t nEnd, MMCKINFO* pFound)
{
    int64_t nStart = pFile->nPos;
    unsigned char header[8];
    if (nStart + 8 > nEnd || !ReadExactly(pFile, header, 8))
        return false;
    pFound->ckid = ReadDword(header);
    pFound->cksize = ReadDword(header + 4);
    pFound->fccType = 0;
    pFound->dwDataOffset = static_cast<DWORD>(nStart + 8);
    pFound->dwFlags = 0;
    // A list too small for its form type is taken as a plain chunk.
    if (IsContainer(pFound->ckid) && pFound->cksize >= 4) {
        if (nStart + 12 > nEnd || !ReadExactly(pFile, header, 4))
            return false;
        pFound->fccType = ReadDword(header);
    }
    return true;
}

// Ends a chunk written up to the current position: its size, the pad byte
// for an odd size. What fails to reach the disk is not counted, so that the
// sizes describe the bytes the file really holds.
MMRESULT PatchWrittenChunk(MmioFile* pFile, LPMMCKINFO pmmcki)
{
    MMRESULT nResult = Flush(pFile) ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
    int64_t nSize = pFile->nPos - static_cast<int64_t>(pmmcki->dwDataOffset);
    if (nSize < 0)
        return MMIOERR_CANNOTSEEK;
    pmmcki->cksize = static_cast<DWORD>(nSize);
    if (nSize & 1) {
        if (WriteOrTruncate(pFile, pFile->nPos, "", 1))
            pFile->nPos += 1;
        else
            nResult = MMIOERR_CANNOTWRITE;
    }
    char size[4];
    PackDword(size, pmmcki->cksize);
    if (WriteAt(pFile, static_cast<int64_t>(pmmcki->dwDataOffset) - 4, size, 4) != 4)
        nResult = MMIOERR_CANNOTWRITE;
    return nResult;
}

}  // namespace

HMMIO mmioOpenA(LPSTR pszFileName, LPMMIOINFO lpmmioinfo, DWORD fdwOpen)
{
    if (zoq::fault::ShouldFail("mmioOpen")) {
        NoteError(EIO);
        return nullptr;
    }
    if (pszFileName == nullptr || lpmmioinfo != nullptr)
        return nullptr;
    if (fdwOpen & MMIO_DELETE)
        return RemoveRegularFile(pszFileName);
    if ((fdwOpen & MMIO_REPLACE) && (fdwOpen & MMIO_CREATE))
        return OpenReplacing(pszFileName, fdwOpen);
    return OpenFile(pszFileName, fdwOpen);
}

namespace {

// A new file in the folder for temporary files that no name leads to, so
// that it goes with its last descriptor however the process ends; -1 with
// errno when none can be made.
int CreateUnnamed()
{
    std::error_code error;
    const std::string strFolder = std::filesystem::temp_directory_path(error).string();
    if (error) {
        errno = error.value();
        return -1;
    }
    int fd = open(strFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // A file system without unnamed files: a named one, its name gone at once.
    std::string strName = strFolder + "/zoqain-XXXXXX";
    fd = mkostemp(strName.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(strName.c_str());
    return fd;
}

// Standard input to its end into fd; false with errno when a read or write fails.
bool CopyStandardInput(int fd)
{
    static char s_achPiece[65536];
    for (;;) {
        const ssize_t nRead = read(STDIN_FILENO, s_achPiece, sizeof s_achPiece);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return nRead == 0;
        for (ssize_t nDone = 0; nDone < nRead;) {
            const ssize_t nWritten = write(fd, s_achPiece + nDone, static_cast<size_t>(nRead - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten < 0)
                return false;
            nDone += nWritten;
        }
    }
}

}  // namespace

HMMIO mmioSpoolStandardInput(LPSTR pszPath, UINT cchPath)
{
    if (zoq::fault::ShouldFail("mmioSpoolStandardInput")) {
        NoteError(EIO);
        return nullptr;
    }
    const int fd = CreateUnnamed();
    if (fd < 0) {
        NoteError(errno);
        return nullptr;
    }
    const int nWritten = pszPath != nullptr ? snprintf(pszPath, cchPath, "/proc/self/fd/%d", fd) : -1;
    if (nWritten < 0 || static_cast<UINT>(nWritten) >= cchPath || !CopyStandardInput(fd) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        NoteError(nWritten < 0 || static_cast<UINT>(nWritten) >= cchPath ? ENAMETOOLONG : errno);
        close(fd);
        return nullptr;
    }
    return AdoptDescriptor(fd, MMIO_READ);
}

MMRESULT mmioClose(HMMIO hmmio, UINT /*fuClose*/)
{
    intptr_t nFault = 0;
    bool bFail = zoq::fault::ShouldFail("mmioClose", &nFault);
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return hmmio == &g_deletedHandle ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
    // The file goes in any case, so that a failed close leaks nothing.
    bool bFlushed = Flush(pFile);
    bool bClosed = close(pFile->fd) == 0;
    if (!bClosed)
        NoteError(errno);
    // A replacing file never put in place leaves the target as it was.
    if (!pFile->strStaged.empty())
        unlink(pFile->strStaged.c_str());
    delete[] pFile->pBuffer;
    delete pFile;
    if (bFail)
        return FaultResult(nFault, MMIOERR_CANNOTCLOSE);
    if (!bFlushed)
        return MMIOERR_CANNOTWRITE;
    return bClosed ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE;
}

LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch)
{
    if (zoq::fault::ShouldFail("mmioRead")) {
        NoteError(EIO);
        return -1;
    }
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || cch < 0 || (cch > 0 && pch == nullptr))
        return -1;
    return BufferedRead(pFile, pch, cch);
}

LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioWrite", &nFault)) {
        NoteError(static_cast<int>(nFault));
        return -1;
    }
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || !pFile->bWrite || cch < 0 || (cch > 0 && pch == nullptr))
        return -1;
    return BufferedWrite(pFile, pch, cch);
}

LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin)
{
    if (zoq::fault::ShouldFail("mmioSeek"))
        return -1;
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return -1;
    int64_t nBase;
    switch (iOrigin) {
    case SEEK_SET:
        nBase = 0;
        break;
    case SEEK_CUR:
        nBase = pFile->nPos;
        break;
    case SEEK_END:
        if (pFile->nEnd == INT64_MAX)
            return -1;
        nBase = pFile->nEnd;
        break;
    default:
        return -1;
    }
    int64_t nNewPos = nBase + lOffset;
    if (nNewPos < 0 || nNewPos > kMaxPosition)
        return -1;
    pFile->nPos = nNewPos;
    return static_cast<LONG>(nNewPos);
}

BOOL mmioCanPosition(HMMIO hmmio)
{
    const MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return FALSE;
    return pFile->nEnd != INT64_MAX || lseek(pFile->fd, 0, SEEK_CUR) != -1;
}

int64_t mmioFileLength(HMMIO hmmio)
{
    const MmioFile* pFile = FileOf(hmmio);
    return pFile == nullptr || pFile->nEnd == INT64_MAX ? -1 : pFile->nEnd;
}

MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pmmckiParent, UINT fuDescend)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioDescend", &nFault))
        return FaultResult(nFault, MMIOERR_CHUNKNOTFOUND);
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || pmmcki == nullptr)
        return MMIOERR_CANNOTREAD;
    int64_t nEnd = SearchEnd(pFile, pmmckiParent);
    for (;;) {
        MMCKINFO found;
        if (!ReadChunkHeader(pFile, nEnd, &found))
            return MMIOERR_CHUNKNOTFOUND;
        if (Matches(found, pmmcki, fuDescend)) {
            *pmmcki = found;
            return MMSYSERR_NOERROR;
        }
        // Skip the chunk and its pad byte; a chunk that claims more than
        // its parent holds ends the search.
        int64_t nNext = static_cast<int64_t>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
        if (nNext > nEnd || nNext > kMaxPosition)
            return MMIOERR_CHUNKNOTFOUND;
        pFile->nPos = nNext;
    }
}

MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT /*fuAscend*/)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioAscend", &nFault))
        return FaultResult(nFault, MMIOERR_CANNOTSEEK);
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || pmmcki == nullptr)
        return MMIOERR_CANNOTSEEK;
    if (pmmcki->dwFlags & MMIO_DIRTY) {
        pmmcki->dwFlags &= ~static_cast<DWORD>(MMIO_DIRTY);
        return PatchWrittenChunk(pFile, pmmcki);
    }
    int64_t nNext = static_cast<int64_t>(pmmcki->dwDataOffset) + pmmcki->cksize + (pmmcki->cksize & 1);
    if (nNext > kMaxPosition)
        return MMIOERR_CANNOTSEEK;
    pFile->nPos = nNext;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioFlush(HMMIO hmmio, UINT fuFlush)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioFlush", &nFault)) {
        NoteError(EIO);
        return FaultResult(nFault, MMIOERR_CANNOTWRITE);
    }
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return MMIOERR_CANNOTWRITE;
    if (!Flush(pFile))
        return MMIOERR_CANNOTWRITE;
    // A device or a pipe has nothing to put on a disk.
    if ((fuFlush & MMIO_FLUSHSYNC) && pFile->bWrite && fdatasync(pFile->fd) != 0 && errno != EINVAL) {
        NoteError(errno);
        return MMIOERR_CANNOTWRITE;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mmioCommit(HMMIO hmmio)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioCommit", &nFault)) {
        NoteError(EIO);
        return FaultResult(nFault, MMIOERR_CANNOTWRITE);
    }
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr)
        return MMIOERR_CANNOTWRITE;
    if (pFile->strStaged.empty())
        return MMSYSERR_NOERROR;
    if (!Flush(pFile))
        return MMIOERR_CANNOTWRITE;
    // The bytes first, so that no crash leaves the target named for a file
    // without them.
    if (SystemCallFails("mmioCommit.fdatasync") || fdatasync(pFile->fd) != 0 ||
        SystemCallFails("mmioCommit.rename") || rename(pFile->strStaged.c_str(), pFile->strTarget.c_str()) != 0) {
        NoteError(errno);
        return MMIOERR_CANNOTWRITE;
    }
    pFile->strStaged.clear();
    if (!SyncFolder(pFile->strFolder)) {
        NoteError(errno);
        return MMIOERR_CANNOTWRITE;
    }
    return MMSYSERR_NOERROR;
}

int mmioGetLastError()
{
    return t_nLastError;
}

MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuCreate)
{
    intptr_t nFault = 0;
    if (zoq::fault::ShouldFail("mmioCreateChunk", &nFault))
        return FaultResult(nFault, MMIOERR_CANNOTWRITE);
    MmioFile* pFile = FileOf(hmmio);
    if (pFile == nullptr || pmmcki == nullptr || !pFile->bWrite)
        return MMIOERR_CANNOTWRITE;
    if (fuCreate & MMIO_CREATERIFF)
        pmmcki->ckid = FOURCC_RIFF;
    else if (fuCreate & MMIO_CREATELIST)
        pmmcki->ckid = FOURCC_LIST;
    int64_t nStart = pFile->nPos;
    bool bOk = WriteDword(pFile, pmmcki->ckid) && WriteDword(pFile, pmmcki->cksize);
    if (bOk && IsContainer(pmmcki->ckid))
        bOk = WriteDword(pFile, pmmcki->fccType);
    if (!bOk)
        return MMIOERR_CANNOTWRITE;
    pmmcki->dwDataOffset = static_cast<DWORD>(nStart + 8);
    pmmcki->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}
