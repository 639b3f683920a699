/*
 * Finds the chunks of a WAVE file for reading and lays down its header for writing, with the
 * handle's current position as the state the calls share. A reader descends into the RIFF chunk,
 * then the format chunk, leaves that with riffWaveSkip, and descends into the data chunk. A file
 * that can be positioned is begun by riffWaveCreate and brought up to date by riffWavePutSizes; a
 * pipe gets its whole header from riffWaveCreateStream. The last two build the bytes in a stack
 * buffer and write them once.
 */
#include "win/RiffWave.h"

#include <cstdint>
#include <cstring>

namespace {

const FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
const FOURCC kFormat = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

// Low byte first, as RIFF stores numbers, whatever the host's byte order or the alignment of p:
// 0x1234 becomes 34 12.
void PutWord(BYTE* p, WORD w)
{
    p[0] = static_cast<BYTE>(w);
    p[1] = static_cast<BYTE>(w >> 8);
}

void PutDword(BYTE* p, DWORD dw)
{
    PutWord(p, static_cast<WORD>(dw));
    PutWord(p + 2, static_cast<WORD>(dw >> 16));
}

void ResetChunk(MMCKINFO& ck, FOURCC ckid, FOURCC fccType)
{
    std::memset(&ck, 0, sizeof ck);
    ck.ckid = ckid;
    ck.fccType = fccType;
}

// The search runs forward from the current position, so chunks must be asked for in file order: a
// format chunk already passed is not found.
MMRESULT DescendTo(HMMIO hmmio, LPMMCKINFO pck, FOURCC ckid, LPCMMCKINFO pckParent)
{
    ResetChunk(*pck, ckid, 0);
    return mmioDescend(hmmio, pck, pckParent, MMIO_FINDCHUNK);
}

}  // namespace

MMRESULT riffWaveDescendRiff(HMMIO hmmio, LPMMCKINFO pckRiff)
{
    ResetChunk(*pckRiff, 0, kWave);
    return mmioDescend(hmmio, pckRiff, NULL, MMIO_FINDRIFF);
}

MMRESULT riffWaveDescendRiffHere(HMMIO hmmio, LPMMCKINFO pckRiff)
{
    ResetChunk(*pckRiff, 0, 0);
    // Without a search flag the descent takes whatever chunk comes next, so the id and the form
    // are checked afterwards. On a mismatch the position has already moved into that chunk.
    const MMRESULT nResult = mmioDescend(hmmio, pckRiff, NULL, 0);
    if (nResult != MMSYSERR_NOERROR)
        return nResult;
    return pckRiff->ckid == FOURCC_RIFF && pckRiff->fccType == kWave ? MMSYSERR_NOERROR : MMIOERR_CHUNKNOTFOUND;
}

MMRESULT riffWaveDescendFormat(HMMIO hmmio, LPMMCKINFO pckFormat, LPCMMCKINFO pckParent)
{
    return DescendTo(hmmio, pckFormat, kFormat, pckParent);
}

MMRESULT riffWaveDescendData(HMMIO hmmio, LPMMCKINFO pckData, LPCMMCKINFO pckParent)
{
    return DescendTo(hmmio, pckData, kData, pckParent);
}

BOOL riffWaveSkip(HMMIO hmmio, LPCMMCKINFO pck)
{
    // Data at 44 with 5 bytes ends at 49, and the pad byte makes it 50. The sum is 64-bit because
    // a streamed size of 0xFFFFFFFF would wrap in 32.
    const int64_t nNext = static_cast<int64_t>(pck->dwDataOffset) + pck->cksize + (pck->cksize & 1);
    return nNext <= INT32_MAX && mmioSeek(hmmio, static_cast<LONG>(nNext), SEEK_SET) != -1;
}

BOOL riffWaveHoldsBytes(HMMIO hmmio, DWORD dwOffset, DWORD dwBytes)
{
    // For 10 bytes from offset 44 this is byte 53.
    const int64_t nLast = static_cast<int64_t>(dwOffset) + dwBytes - 1;
    const LONG lHere = mmioSeek(hmmio, 0, SEEK_CUR);
    if (lHere == -1 || nLast > INT32_MAX || mmioSeek(hmmio, static_cast<LONG>(nLast), SEEK_SET) == -1)
        return FALSE;
    char chLast;
    const bool bHolds = mmioRead(hmmio, &chLast, 1) == 1;
    return mmioSeek(hmmio, lHere, SEEK_SET) != -1 && bHolds;
}

void riffWavePcmFormat(BYTE* pFormat, DWORD dwSampleRate, int nBytesPerSample)
{
    PutWord(pFormat, 1);
    // One channel, so the block size below is the sample width: 22050 Hz at 2 bytes gives 44100
    // bytes a second, blocks of 2 and 16 bits.
    PutWord(pFormat + 2, 1);
    PutDword(pFormat + 4, dwSampleRate);
    PutDword(pFormat + 8, dwSampleRate * static_cast<DWORD>(nBytesPerSample));
    PutWord(pFormat + 12, static_cast<WORD>(nBytesPerSample));
    PutWord(pFormat + 14, static_cast<WORD>(8u * static_cast<DWORD>(nBytesPerSample)));
    PutWord(pFormat + 16, 0);
}

MMRESULT riffWaveCreate(HMMIO hmmio, LPMMCKINFO pckRiff, LPMMCKINFO pckData, const BYTE* pFormat, DWORD cbFormat)
{
    MMCKINFO ckFormat;
    ResetChunk(*pckRiff, 0, kWave);
    ResetChunk(ckFormat, kFormat, 0);
    ResetChunk(*pckData, kData, 0);
    if (mmioCreateChunk(hmmio, pckRiff, MMIO_CREATERIFF) != 0 || mmioCreateChunk(hmmio, &ckFormat, 0) != 0)
        return MMIOERR_CANNOTWRITE;
    if (mmioWrite(hmmio, reinterpret_cast<const char*>(pFormat), static_cast<LONG>(cbFormat)) == -1)
        return MMIOERR_CANNOTWRITE;
    // The format chunk is closed here, which settles its size and pads an odd length, before the
    // data chunk begins beside it. The RIFF and data chunks stay open for the caller.
    if (mmioAscend(hmmio, &ckFormat, 0) != MMSYSERR_NOERROR || mmioCreateChunk(hmmio, pckData, 0) != 0)
        return MMIOERR_CANNOTWRITE;
    return MMSYSERR_NOERROR;
}

MMRESULT riffWavePutSizes(HMMIO hmmio, LPCMMCKINFO pckRiff, LPCMMCKINFO pckData, const BYTE* pFormat, DWORD cbFormat,
                          DWORD dwEnd)
{
    // From the RIFF size to the data size: the form type, the format chunk
    // with its pad byte, the data chunk's id.
    const DWORD cbPadded = cbFormat + (cbFormat & 1);
    // An 18-byte format gives 42. In a file that starts with the header, the RIFF data offset is
    // 8, so the span runs from 4 to 46, where the data begins.
    const DWORD cbSpan = 4 + 4 + 8 + cbPadded + 4 + 4;
    // These tests also keep the unsigned subtractions below from wrapping and the copy within
    // span.
    if (cbFormat > RIFFWAVE_MAX_FORMAT_BYTES || pckRiff->dwDataOffset < 4 ||
        pckData->dwDataOffset != pckRiff->dwDataOffset - 4 + cbSpan || dwEnd < pckData->dwDataOffset)
        return MMIOERR_CANNOTWRITE;
    // The zeros supply the pad byte after an odd format.
    BYTE span[4 + 4 + 8 + RIFFWAVE_MAX_FORMAT_BYTES + 4 + 4] = {};
    PutDword(span, dwEnd - pckRiff->dwDataOffset);
    PutDword(span + 4, kWave);
    PutDword(span + 8, kFormat);
    PutDword(span + 12, cbFormat);
    std::memcpy(span + 16, pFormat, cbFormat);
    PutDword(span + 16 + cbPadded, kData);
    PutDword(span + 20 + cbPadded, dwEnd - pckData->dwDataOffset);
    const LONG lStart = static_cast<LONG>(pckRiff->dwDataOffset - 4);
    const bool bWritten =
        mmioSeek(hmmio, lStart, SEEK_SET) == lStart &&
        mmioWrite(hmmio, reinterpret_cast<const char*>(span), static_cast<LONG>(cbSpan)) == static_cast<LONG>(cbSpan);
    // Back at the end after a failure too, so that an ascent still sizes the
    // chunks by the bytes the file holds.
    if (mmioSeek(hmmio, static_cast<LONG>(dwEnd), SEEK_SET) != static_cast<LONG>(dwEnd) || !bWritten)
        return MMIOERR_CANNOTWRITE;
    return MMSYSERR_NOERROR;
}

MMRESULT riffWaveCreateStream(HMMIO hmmio, const BYTE* pFormat, DWORD cbFormat, DWORD dwDataBytes)
{
    const DWORD cbPadded = cbFormat + (cbFormat & 1);
    if (cbFormat > RIFFWAVE_MAX_FORMAT_BYTES)
        return MMIOERR_CANNOTWRITE;
    const DWORD cbHeader = 4 + 4 + 4 + 4 + 4 + cbPadded + 4 + 4;
    BYTE header[4 + 4 + 4 + 4 + 4 + RIFFWAVE_MAX_FORMAT_BYTES + 4 + 4] = {};
    // The RIFF size leaves out its own first 8 bytes: 46 header bytes and 1000 of data give 1038.
    // Where that sum would not fit in 32 bits, both fields take the streamed form, so they agree.
    const bool bSized = dwDataBytes != RIFFWAVE_STREAMED_SIZE && dwDataBytes <= 0xFFFFFFFFu - (cbHeader - 8);
    PutDword(header, FOURCC_RIFF);
    PutDword(header + 4, bSized ? cbHeader - 8 + dwDataBytes : RIFFWAVE_STREAMED_SIZE);
    PutDword(header + 8, kWave);
    PutDword(header + 12, kFormat);
    PutDword(header + 16, cbFormat);
    std::memcpy(header + 20, pFormat, cbFormat);
    PutDword(header + 20 + cbPadded, kData);
    PutDword(header + 24 + cbPadded, bSized ? dwDataBytes : RIFFWAVE_STREAMED_SIZE);
    return mmioWrite(hmmio, reinterpret_cast<const char*>(header), static_cast<LONG>(cbHeader)) ==
                   static_cast<LONG>(cbHeader)
               ? MMSYSERR_NOERROR
               : MMIOERR_CANNOTWRITE;
}
