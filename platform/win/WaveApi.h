/// \file
/// The waveIn and waveOut services: the sound card behind one driver interface
/// (see WaveDriver.h). The front checks handles, arguments and header flags
/// once, so that every driver fails alike; the driver posts MM_WIM_* and
/// MM_WOM_* messages to the callback window from its own thread. Every call
/// may come from any thread, also from a handler of the device's own messages:
/// none waits for a window's thread.
#pragma once

#include "win/Mmio.h"
#include "win/WinTypes.h"

ZOQ_DECLARE_HANDLE(HWAVEIN);  ///< An open input device; never reused.
ZOQ_DECLARE_HANDLE(HWAVEOUT);  ///< An open output device; never reused.
typedef HWAVEIN* LPHWAVEIN;  ///< Where waveInOpen puts the handle.
typedef HWAVEOUT* LPHWAVEOUT;  ///< Where waveOutOpen puts the handle.

#pragma pack(push, 1)
/// A device format; only 16-bit mono PCM at a rate of the card's set (win/WaveRates.h) opens.
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;  ///< WAVE_FORMAT_PCM.
    WORD nChannels;  ///< 1.
    DWORD nSamplesPerSec;  ///< one of ZoqGetWaveRates; by default 8000, 11025 or 22050.
    DWORD nAvgBytesPerSec;  ///< 2 × nSamplesPerSec.
    WORD nBlockAlign;  ///< 2.
    WORD wBitsPerSample;  ///< 16.
    WORD cbSize;  ///< Extra format bytes; not read.
} WAVEFORMATEX, *LPWAVEFORMATEX;
/// \typedef LPWAVEFORMATEX
/// Pointer to a WAVEFORMATEX.
#pragma pack(pop)
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;  ///< Pointer to a constant WAVEFORMATEX.

/// The format a device opens with: 16-bit mono PCM at dwSampleRate (which
/// must still be one of the card's set to open). Any thread.
ZOQ_API WAVEFORMATEX ZoqMonoWaveFormat(DWORD dwSampleRate);

/// One block of samples on its way to or from a device; the program owns it,
/// the device holds it from queueing (WHDR_INQUEUE) until done (WHDR_DONE).
typedef struct wavehdr_tag {
    LPSTR lpData;  ///< The samples.
    DWORD dwBufferLength;  ///< Bytes at lpData.
    DWORD dwBytesRecorded;  ///< Input: bytes recorded so far.
    DWORD_PTR dwUser;  ///< The program's own value.
    DWORD dwFlags;  ///< WHDR_* flags.
    DWORD dwLoops;  ///< Not used.
    struct wavehdr_tag* lpNext;  ///< The device's: chains queued headers.
    DWORD_PTR reserved;  ///< Not used.
} WAVEHDR, *LPWAVEHDR;
/// \typedef LPWAVEHDR
/// Pointer to a WAVEHDR.

#define WAVE_FORMAT_PCM 1  ///< wFormatTag of PCM.
#define WAVE_MAPPER ((UINT)-1)  ///< Any device: the one device of the driver.

#define CALLBACK_TYPEMASK 0x00070000L  ///< The callback kind in fdwOpen.
#define CALLBACK_NULL 0x00000000L  ///< No messages.
#define CALLBACK_WINDOW 0x00010000L  ///< Messages are posted to the window dwCallback.
#define WAVE_FORMAT_QUERY 0x0001  ///< Open only asks whether the format would open.

#define WHDR_DONE 0x00000001  ///< The device has given the header back.
#define WHDR_PREPARED 0x00000002  ///< The header is prepared.
#define WHDR_BEGINLOOP 0x00000004  ///< Not used.
#define WHDR_ENDLOOP 0x00000008  ///< Not used.
#define WHDR_INQUEUE 0x00000010  ///< The device holds the header.

#define MMSYSERR_BASE 0  ///< The first general error code.
#define MMSYSERR_ERROR (MMSYSERR_BASE + 1)  ///< An error with no code of its own.
#define MMSYSERR_BADDEVICEID (MMSYSERR_BASE + 2)  ///< No such device.
#define MMSYSERR_NOTENABLED (MMSYSERR_BASE + 3)  ///< The driver is not enabled.
#define MMSYSERR_ALLOCATED (MMSYSERR_BASE + 4)  ///< The device is in use.
#define MMSYSERR_INVALHANDLE (MMSYSERR_BASE + 5)  ///< The handle is not open.
#define MMSYSERR_NODRIVER (MMSYSERR_BASE + 6)  ///< No driver, no card, or the card failed for good.
#define MMSYSERR_NOMEM (MMSYSERR_BASE + 7)  ///< Out of memory.
#define MMSYSERR_NOTSUPPORTED (MMSYSERR_BASE + 8)  ///< Not supported.
#define MMSYSERR_BADERRNUM (MMSYSERR_BASE + 9)  ///< Unknown error number.
#define MMSYSERR_INVALFLAG (MMSYSERR_BASE + 10)  ///< A flag is not known.
#define MMSYSERR_INVALPARAM (MMSYSERR_BASE + 11)  ///< An argument is not valid.
#define WAVERR_BASE 32  ///< The first wave error code.
#define WAVERR_BADFORMAT (WAVERR_BASE + 0)  ///< The format does not open.
#define WAVERR_STILLPLAYING (WAVERR_BASE + 1)  ///< Headers are still queued.
#define WAVERR_UNPREPARED (WAVERR_BASE + 2)  ///< The header is not prepared.
#define WAVERR_SYNC (WAVERR_BASE + 3)  ///< Not used.

#define MM_WOM_OPEN 0x3BB  ///< The output device opened; wParam its handle.
#define MM_WOM_CLOSE 0x3BC  ///< The output device closed: its last message.
#define MM_WOM_DONE 0x3BD  ///< An output header played; lParam the WAVEHDR*.
#define MM_WIM_OPEN 0x3BE  ///< The input device opened; wParam its handle.
#define MM_WIM_CLOSE 0x3BF  ///< The input device closed: its last message.
#define MM_WIM_DATA 0x3C0  ///< An input header is back; lParam the WAVEHDR*.

// Every call below is also a fault point of its own name ("waveInOpen", ...).
// Each gives MMSYSERR_NOERROR or the error code; a handle that is not open is
// MMSYSERR_INVALHANDLE.

/// 1 when the driver in use can open an input device, else 0.
ZOQ_API UINT waveInGetNumDevs();
/// Opens the input device (uDeviceID 0 or WAVE_MAPPER) with its messages to the
/// window dwCallback (CALLBACK_WINDOW) or none (CALLBACK_NULL); MM_WIM_OPEN follows.
/// WAVE_FORMAT_QUERY only asks; WAVERR_BADFORMAT, MMSYSERR_NODRIVER, ... on failure.
ZOQ_API MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                            DWORD_PTR dwInstance, DWORD fdwOpen);
/// Marks the header WHDR_PREPARED; MMSYSERR_INVALPARAM for a bad header or size.
ZOQ_API MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
/// Clears WHDR_PREPARED; WAVERR_STILLPLAYING while the header is queued.
ZOQ_API MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
/// Queues a header to record into; MM_WIM_DATA gives it back full.
/// WAVERR_UNPREPARED, WAVERR_STILLPLAYING (already queued), MMSYSERR_NODRIVER (card gone).
ZOQ_API MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
/// Starts recording into the queued headers; MMSYSERR_NODRIVER once the card failed for good.
ZOQ_API MMRESULT waveInStart(HWAVEIN hwi);
/// Halts recording and keeps the queue.
ZOQ_API MMRESULT waveInStop(HWAVEIN hwi);
/// Stops recording and gives back every queued header, each with its MM_WIM_DATA, before it returns.
ZOQ_API MMRESULT waveInReset(HWAVEIN hwi);
/// Closes the device; MM_WIM_CLOSE is its last message. WAVERR_STILLPLAYING while headers are queued.
ZOQ_API MMRESULT waveInClose(HWAVEIN hwi);

/// 1 when the driver in use can open an output device, else 0.
ZOQ_API UINT waveOutGetNumDevs();
/// Opens the output device, as waveInOpen does; MM_WOM_OPEN follows.
ZOQ_API MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                             DWORD_PTR dwInstance, DWORD fdwOpen);
/// Marks the header WHDR_PREPARED; MMSYSERR_INVALPARAM for a bad header or size.
ZOQ_API MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
/// Clears WHDR_PREPARED; WAVERR_STILLPLAYING while the header is queued.
ZOQ_API MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
/// Queues a header to play; MM_WOM_DONE gives it back once its samples have left
/// the device. Fails as waveInAddBuffer.
ZOQ_API MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
/// Stops playing and gives back every queued header, each with its MM_WOM_DONE, before it returns.
ZOQ_API MMRESULT waveOutReset(HWAVEOUT hwo);
/// Closes the device; MM_WOM_CLOSE is its last message. WAVERR_STILLPLAYING while headers are queued.
ZOQ_API MMRESULT waveOutClose(HWAVEOUT hwo);
