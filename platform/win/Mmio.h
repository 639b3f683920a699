// Buffered RIFF file I/O. Chunk search, creation and ascent with the padding
// and size patching that a recorded RIFF file needs; reads and writes go
// through a buffer. Every call is a fault point of its own name ("mmioOpen",
// "mmioRead", "mmioWrite", "mmioSeek", "mmioDescend", "mmioAscend",
// "mmioCreateChunk", "mmioFlush").
#pragma once

#include "win/WinTypes.h"

typedef DWORD FOURCC;
typedef UINT MMRESULT;
typedef char* HPSTR;
ZOQ_DECLARE_HANDLE(HMMIO);

typedef struct _MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
} MMCKINFO, *LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

typedef struct _MMIOINFO MMIOINFO, *LPMMIOINFO;

#define mmioFOURCC(a, b, c, d) MAKEFOURCC(a, b, c, d)
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')

#define MMSYSERR_NOERROR 0

#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_DELETE 0x00000200
#define MMIO_CREATE 0x00001000
#define MMIO_ALLOCBUF 0x00010000

#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040
#define MMIO_CREATERIFF 0x0020
#define MMIO_CREATELIST 0x0040
#define MMIO_DIRTY 0x10000000
#define MMIO_FLUSHSYNC 0x0001

#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

// lpmmioinfo must be NULL. MMIO_DELETE removes the file and gives a non-NULL
// dummy on success. NULL on failure.
ZOQ_API HMMIO mmioOpenA(LPSTR pszFileName, LPMMIOINFO lpmmioinfo, DWORD fdwOpen);
ZOQ_API MMRESULT mmioClose(HMMIO hmmio, UINT fuClose);
// Bytes read, 0 at the end of the file, -1 on error.
ZOQ_API LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
// Bytes written, -1 on error.
ZOQ_API LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);
// New position from the start of the file, -1 on error.
ZOQ_API LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);
ZOQ_API MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pmmckiParent, UINT fuDescend);
ZOQ_API MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend);
ZOQ_API MMRESULT mmioCreateChunk(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuCreate);

/// Writes the bytes the buffer holds for the file; with MMIO_FLUSHSYNC also
/// waits until the system has the file's data on the disk. MMSYSERR_NOERROR,
/// or MMIOERR_CANNOTWRITE when a byte does not get there. Any thread that
/// owns the handle.
ZOQ_API MMRESULT mmioFlush(HMMIO hmmio, UINT fuFlush);

#define mmioOpen mmioOpenA
