/// \file
/// Buffered RIFF file I/O. Chunk search, creation and ascent with the padding
/// and size patching that a recorded RIFF file needs; reads and writes go
/// through a buffer. Every call is a fault point of its own name ("mmioOpen",
/// "mmioRead", "mmioWrite", "mmioSeek", "mmioDescend", "mmioAscend",
/// "mmioCreateChunk", "mmioFlush", "mmioCommit", "mmioSpoolStandardInput"), and so is each system call that
/// puts a replacing file in place ("mmioOpen.create", "mmioCommit.fdatasync",
/// "mmioCommit.rename", "mmioCommit.fsync"); the two questions about the file
/// itself (mmioCanPosition, mmioFileLength) are not. A handle serves one
/// thread at a time; different handles may be used on different threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "win/WinTypes.h"

namespace zoq::fault {
/// Set while a test's faults are armed (win/FaultInjection.h).
ZOQ_API extern std::atomic<bool> g_bArmed;
}  // namespace zoq::fault

typedef DWORD FOURCC;  ///< A four-character code (mmioFOURCC).
typedef UINT MMRESULT;  ///< MMSYSERR_NOERROR or an error code.
typedef char* HPSTR;  ///< A data pointer for mmioRead.
ZOQ_DECLARE_HANDLE(HMMIO);  ///< An open buffered file.

/// A chunk: where it starts and how large it is, as a descent found it or a
/// creation wrote it.
typedef struct _MMCKINFO {
    FOURCC ckid;  ///< The chunk's id.
    DWORD cksize;  ///< Its data bytes, without the pad byte.
    FOURCC fccType;  ///< The form type of a RIFF or LIST chunk.
    DWORD dwDataOffset;  ///< Where its data starts in the file.
    DWORD dwFlags;  ///< MMIO_DIRTY while its size is still to be written.
} MMCKINFO, *LPMMCKINFO;
/// \typedef LPMMCKINFO
/// Pointer to a MMCKINFO.
typedef const MMCKINFO* LPCMMCKINFO;  ///< Pointer to a constant MMCKINFO.

/// Open parameters of the original system; never defined here, always NULL.
typedef struct _MMIOINFO MMIOINFO, *LPMMIOINFO;
/// \typedef LPMMIOINFO
/// Pointer to a MMIOINFO: always NULL.

#define mmioFOURCC(a, b, c, d) MAKEFOURCC(a, b, c, d)  ///< A four-character code.
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')  ///< The RIFF container.
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')  ///< The LIST container.

#define MMSYSERR_NOERROR 0  ///< Success.

#define MMIO_READ 0x00000000  ///< Open for reading.
#define MMIO_WRITE 0x00000001  ///< Open for writing.
#define MMIO_READWRITE 0x00000002  ///< Open for reading and writing.
#define MMIO_DELETE 0x00000200  ///< Remove the file instead of opening it.
#define MMIO_CREATE 0x00001000  ///< Create the file, or empty it.
#define MMIO_ALLOCBUF 0x00010000  ///< Buffered (every handle is).
/// With MMIO_CREATE: the file the path names (through its symbolic links) is
/// left as it is; the handle writes a new file beside it, in the same folder
/// under a name of its own and with the old file's mode, which mmioCommit puts
/// in its place and mmioClose removes when it was not. Only a regular file (or
/// none) is replaced so: a device, a pipe or a socket is written in place.
#define MMIO_REPLACE 0x00800000

#define MMIO_FINDCHUNK 0x0010  ///< Descend: the chunk of pmmcki->ckid.
#define MMIO_FINDRIFF 0x0020  ///< Descend: a RIFF chunk of pmmcki->fccType.
#define MMIO_FINDLIST 0x0040  ///< Descend: a LIST chunk of pmmcki->fccType.
#define MMIO_CREATERIFF 0x0020  ///< Create a RIFF chunk.
#define MMIO_CREATELIST 0x0040  ///< Create a LIST chunk.
#define MMIO_DIRTY 0x10000000  ///< The chunk's size is still to be written.
#define MMIO_FLUSHSYNC 0x0001  ///< mmioFlush: also wait until the data is on the disk.

#define MMIOERR_BASE 256  ///< The first buffered-file error code.
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)  ///< No such file.
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)  ///< Out of memory.
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)  ///< The file does not open.
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)  ///< The file did not close.
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)  ///< A read failed.
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)  ///< A write failed.
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)  ///< A seek failed.
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)  ///< The file cannot grow.
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)  ///< No such chunk.

#ifndef SEEK_SET
#define SEEK_SET 0  ///< mmioSeek from the start.
#define SEEK_CUR 1  ///< mmioSeek from here.
#define SEEK_END 2  ///< mmioSeek from the end.
#endif

/// Opens pszFileName (MMIO_READ, MMIO_WRITE, MMIO_READWRITE, MMIO_CREATE);
/// lpmmioinfo must be NULL. MMIO_DELETE removes the file and gives a non-NULL
/// dummy on success. NULL on failure (also for a folder).
ZOQ_API HMMIO mmioOpenA(LPSTR pszFileName, LPMMIOINFO lpmmioinfo, DWORD fdwOpen);
/// Reads standard input to its end (a pipe, a FIFO, a terminal, a file) into
/// a temporary file of its own in the folder for temporary files (TMPDIR),
/// which no name in that folder leads to: it goes with the handle, however
/// the process ends. Gives the handle, at the file's start, and in
/// pszPath a path that opens the file while the handle is open, for readers
/// that open by name. NULL (mmioGetLastError tells why) when the file
/// cannot be made or filled, or the path does not fit cchPath.
ZOQ_API HMMIO mmioSpoolStandardInput(LPSTR pszPath, UINT cchPath);
/// Writes what is buffered and closes; the handle is gone in any case.
/// MMIOERR_CANNOTWRITE or MMIOERR_CANNOTCLOSE when that failed.
ZOQ_API MMRESULT mmioClose(HMMIO hmmio, UINT fuClose);
/// Bytes read, 0 at the end of the file, -1 on error.
ZOQ_API LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
/// The next cch bytes where the buffer holds them whole, without a copy: cch,
/// with *ppData where they lie (until the next call on the handle), and the
/// position past them; 0 when the buffer does not hold them all (nothing
/// moves, and mmioRead reads them); -1 on error. A read as mmioRead is, and
/// a fault point of its name. With pcchAfter, *pcchAfter is how many bytes
/// the buffer holds past them, which the next such read gives from *ppData + cch.
ZOQ_API LONG mmioReadInPlace(HMMIO hmmio, LONG cch, LPCSTR* ppData, LONG* pcchAfter = nullptr);
/// As mmioReadInPlace for as many whole pieces of cch bytes, at most
/// nMaxPieces, as the buffer holds from the position: how many, with
/// *ppData where the first lies and the position past the last; 0 when it
/// holds not one (nothing moves); -1 on error. Nothing is read from the file
/// for it. While a test's faults are armed a call takes one piece, so that
/// the fault point of mmioRead counts a read a piece, as mmioReadInPlace's does.
ZOQ_API LONG mmioReadPiecesInPlace(HMMIO hmmio, LONG cch, LONG nMaxPieces, LPCSTR* ppData, LONG* pcchAfter = nullptr);
/// Moves the position back over the last cch bytes that reads in place gave,
/// which the buffer still holds, so that the next reads give them again: 0;
/// -1 when the buffer no longer holds them. Not a read, and no fault point.
ZOQ_API LONG mmioGiveBackInPlace(HMMIO hmmio, LONG cch);
/// FALSE while a test's faults are armed: a caller holding pieces it took
/// ahead then gives back those it has not used (mmioGiveBackInPlace) and
/// reads them again, so that each meets its fault point when it is used.
inline BOOL mmioTakenAheadStands()
{
    return !zoq::fault::g_bArmed.load(std::memory_order_relaxed);
}
/// Bytes written, -1 on error; a write that would pass the 2 GiB a position
/// reaches is refused whole (mmioGetLastError gives EOVERFLOW). A failure
/// injected by the test switch gives its result as that error number.
ZOQ_API LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);
/// Gives the handle a buffer of its own of cchBuffer bytes (4 KiB to 16 MiB;
/// pchBuffer must be NULL and fuBuffer 0), after writing what the old one
/// held: a writer then holds up to that many bytes before it writes them.
/// MMIOERR_CANNOTWRITE when what was held did not get there,
/// MMIOERR_OUTOFMEMORY when no such buffer can be had (the old one stays).
ZOQ_API MMRESULT mmioSetBuffer(HMMIO hmmio, LPSTR pchBuffer, LONG cchBuffer, UINT fuBuffer);
/// The window that a reader's small reads fill from their second fill on:
/// 32 KiB unless set, so that a reader that paces itself, as playback does,
/// soon sees a file cut under it. A reader that reads as fast as it is asked
/// sets more (at least 4 KiB, at most the handle's room, which is the file's
/// length up to 256 KiB for a file opened to read), for fewer system calls.
/// MMIOERR_OUTOFMEMORY for less than 4 KiB or a handle that is none.
ZOQ_API MMRESULT mmioSetReadWindow(HMMIO hmmio, LONG cchWindow);
/// New position from the start of the file, -1 on error.
ZOQ_API LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);
/// Whether the file can be positioned: TRUE for a regular file or a device
/// that seeks, FALSE for a pipe or a terminal. Asks the system only for a
/// file that is not regular.
ZOQ_API BOOL mmioCanPosition(HMMIO hmmio);
/// A regular file's length as the open found it, also beyond the 2 GiB that
/// mmioSeek reaches; -1 for any other file, which has none.
ZOQ_API int64_t mmioFileLength(HMMIO hmmio);
/// TRUE when both paths name one file, through their symbolic links (the
/// same device and file number); FALSE when they do not or either names none.
ZOQ_API BOOL mmioSameFile(LPCSTR pszFirst, LPCSTR pszSecond);
/// Finds the next chunk within pmmckiParent (or the file) of pmmcki's id
/// (MMIO_FINDCHUNK), RIFF or LIST form type, or any; MMIOERR_CHUNKNOTFOUND when there is none.
ZOQ_API MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pmmckiParent, UINT fuDescend);
/// Leaves the chunk past its data and pad byte; one that mmioCreateChunk made ends
/// here, with its size and pad byte written. MMIOERR_CANNOTSEEK or MMIOERR_CANNOTWRITE on failure.
ZOQ_API MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend);
/// Writes a chunk header here (MMIO_CREATERIFF, MMIO_CREATELIST: a container)
/// whose size mmioAscend completes; MMIOERR_CANNOTWRITE on failure.
ZOQ_API MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuCreate);

/// Writes the bytes the buffer holds for the file; with MMIO_FLUSHSYNC also
/// waits until the system has the file's data on the disk. MMSYSERR_NOERROR,
/// or MMIOERR_CANNOTWRITE when a byte does not get there. Any thread that
/// owns the handle.
ZOQ_API MMRESULT mmioFlush(HMMIO hmmio, UINT fuFlush);

/// Puts the file of an MMIO_REPLACE handle in its target's place: its bytes on
/// the disk, the rename over the target, then the folder on the disk.
/// MMSYSERR_NOERROR also for a handle that writes in place or was committed
/// before; MMIOERR_CANNOTWRITE when a step fails (the target is then as it
/// was, and the new file goes at mmioClose).
ZOQ_API MMRESULT mmioCommit(HMMIO hmmio);

/// The system's error number (errno) of the calling thread's last failed call
/// here, 0 when none failed or the failure had no such cause; EOVERFLOW for a
/// write refused whole because it would carry the file past the 2 GiB the
/// 32-bit positions reach.
ZOQ_API int mmioGetLastError();

#define mmioOpen mmioOpenA  ///< The narrow mmioOpenA.
