// Opening a buffered RIFF file: in place, created, or (MMIO_REPLACE) as a new
// file beside its target that the commit renames over it; the deleting open;
// the close, which removes a replacing file never put in place.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "win/FaultInjection.h"
#include "win/Mmio.h"
#include "win/MmioFile.h"

namespace zoq::mmio {

HMMIO__ g_deletedHandle;

namespace {

thread_local int t_nLastError = 0;

}  // namespace

void NoteError(int nError)
{
    t_nLastError = nError != 0 ? nError : EIO;
}

bool SystemCallFails(const char* pszCall)
{
    intptr_t nResult = 0;
    if (!zoq::fault::ShouldFail(pszCall, &nResult))
        return false;
    errno = nResult != 0 ? static_cast<int>(nResult) : EIO;
    return true;
}

}  // namespace zoq::mmio

using namespace zoq::mmio;

namespace {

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
        if (fchmod(fd, pOld->st_mode & 07777) == 0 && (geteuid() != 0 || fchown(fd, pOld->st_uid, pOld->st_gid) == 0))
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
    if (SystemCallFails("mmioCommit.fdatasync") || fdatasync(pFile->fd) != 0 || SystemCallFails("mmioCommit.rename") ||
        rename(pFile->strStaged.c_str(), pFile->strTarget.c_str()) != 0) {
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

BOOL mmioSameFile(LPCSTR pszFirst, LPCSTR pszSecond)
{
    struct stat first, second;
    if (pszFirst == nullptr || pszSecond == nullptr || stat(pszFirst, &first) != 0 || stat(pszSecond, &second) != 0)
        return FALSE;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
