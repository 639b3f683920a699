/// \file
/// The one reading and the one writing of a RIFF WAVE header, on the buffered
/// RIFF services: the RIFF chunk of form WAVE, the first format chunk inside
/// it, the data chunk after that. Whoever reads or writes such a header (the
/// WAVE reader and writer, the file facts, the virtual card, the repair of a
/// recording) goes through these, so that all of them find the same chunks.
#pragma once

#include "win/Mmio.h"

/// Bytes of a written PCM format: the 16 of every PCM format, then its
/// extension size (0).
#define RIFFWAVE_PCM_FORMAT_BYTES 18
/// The longest format riffWavePutSizes writes again: WAVEFORMATEXTENSIBLE's
/// 40 bytes, and room to spare.
#define RIFFWAVE_MAX_FORMAT_BYTES 64

/// Descends from the current position into a RIFF chunk of form WAVE (the
/// position then stands at its first inner chunk); MMIOERR_CHUNKNOTFOUND when
/// there is none.
ZOQ_API MMRESULT riffWaveDescendRiff(HMMIO hmmio, LPMMCKINFO pckRiff);
/// The same for a stream, which may never hold one (a pipe, a device): only
/// the chunk that starts at the current position is taken.
ZOQ_API MMRESULT riffWaveDescendRiffHere(HMMIO hmmio, LPMMCKINFO pckRiff);
/// Descends into the next format chunk within pckParent (the whole file when
/// NULL); the position then stands at its first byte.
ZOQ_API MMRESULT riffWaveDescendFormat(HMMIO hmmio, LPMMCKINFO pckFormat, LPCMMCKINFO pckParent);
/// Descends into the next data chunk within pckParent (the whole file when NULL).
ZOQ_API MMRESULT riffWaveDescendData(HMMIO hmmio, LPMMCKINFO pckData, LPCMMCKINFO pckParent);
/// Moves past a chunk a descent found and its pad byte, without writing
/// anything: what mmioAscend does for a chunk being read. FALSE when the
/// position cannot be reached.
ZOQ_API BOOL riffWaveSkip(HMMIO hmmio, LPCMMCKINFO pck);
/// Whether the file holds dwBytes bytes from dwOffset on, told by reading the
/// last of them rather than by the file's length, which a 32-bit position
/// cannot give for a file beyond 2 GB. Leaves the position where it was.
ZOQ_API BOOL riffWaveHoldsBytes(HMMIO hmmio, DWORD dwOffset, DWORD dwBytes);

/// Fills the RIFFWAVE_PCM_FORMAT_BYTES bytes of a mono PCM format at the rate
/// and sample width; 16-bit fields keep the low bits of any width given.
ZOQ_API void riffWavePcmFormat(BYTE* pFormat, DWORD dwSampleRate, int nBytesPerSample);
/// Writes a RIFF WAVE header at the current position: the RIFF chunk, a
/// format chunk of cbFormat bytes from pFormat, and the header of the data
/// chunk, whose bytes follow. pckRiff and pckData are then open: mmioAscend
/// on each (the data first) completes their sizes. MMIOERR_CANNOTWRITE when
/// a step fails.
ZOQ_API MMRESULT riffWaveCreate(HMMIO hmmio, LPMMCKINFO pckRiff, LPMMCKINFO pckData, const BYTE* pFormat,
                                DWORD cbFormat);
/// The RIFF and data size of a WAVE stream whose length is not known when
/// its header is written, as ffmpeg writes one to a pipe and sox and libsndfile read it.
#define RIFFWAVE_STREAMED_SIZE 0xFFFFFFFFu
/// Writes a whole RIFF WAVE header at the current position in one write, for
/// a file that cannot be positioned (a pipe), which can never be given its
/// sizes afterwards: the sizes of dwDataBytes of data, or, for
/// RIFFWAVE_STREAMED_SIZE, the streamed form. The data follows.
/// MMIOERR_CANNOTWRITE when the write fails.
ZOQ_API MMRESULT riffWaveCreateStream(HMMIO hmmio, const BYTE* pFormat, DWORD cbFormat, DWORD dwDataBytes);
/// Gives a file that riffWaveCreate began, and that ends at dwEnd, the RIFF
/// and data sizes of its bytes so far, in one write: the header bytes that lie
/// between the two sizes are written again as riffWaveCreate wrote them, from
/// the same format (at most RIFFWAVE_MAX_FORMAT_BYTES). The sizes stay in the
/// buffer until mmioFlush; the position is then dwEnd, also after a failed
/// write. MMIOERR_CANNOTWRITE when the chunks are not the ones riffWaveCreate
/// made for the format (nothing is written then), or a step fails.
ZOQ_API MMRESULT riffWavePutSizes(HMMIO hmmio, LPCMMCKINFO pckRiff, LPCMMCKINFO pckData, const BYTE* pFormat,
                                  DWORD cbFormat, DWORD dwEnd);
