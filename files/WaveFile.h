/// \file
/// Reads and writes RIFF WAVE files through the buffered RIFF services. Holds
/// one file at a time and keeps no error text: the caller words the message.
#pragma once

#include "afx/Object.h"
#include "afx/String.h"
#include "files/FileFacts.h"
#include "files/SampleDecoder.h"
#include "files/WaveHeader.h"
#include "win/Mmio.h"
#include "win/RiffWave.h"

class CException;

/// The WAVE reader and writer. One object serves one thread at a time.
class ZOQ_API CWaveFile : public CObject {
public:
    /// A closed file.
    CWaveFile();
    /// Closes the file as Close does.
    ~CWaveFile() override;

    /// Creates a mono PCM file at the rate and sample width and opens its data
    /// chunk; FALSE when already open, the path is too long, or the file cannot
    /// be written (mmioGetLastError tells why). A file the path names (through
    /// its symbolic links) stays as it is until the first sample: the new file
    /// grows beside it under a name of its own, with its mode, and then takes
    /// its place. A device or a pipe is written in place. A file that cannot
    /// be positioned (a pipe) gets its whole header at once: the sizes of
    /// dwDataBytes, the bytes it is to hold, or the streamed form
    /// (RIFFWAVE_STREAMED_SIZE) when they are not known; its Close then fails
    /// unless it was given exactly the bytes its header states.
    BOOL OpenWrite(CString strPath, DWORD dwSampleRate, int nBytesPerSample,
                   DWORD dwDataBytes = RIFFWAVE_STREAMED_SIZE);
    /// As OpenWrite, for a file that is made again should it fail (a
    /// conversion, a program's file output): the new file takes its place
    /// only when Close completes it, so that a failed write, a failed close
    /// or Abandon leaves the file the path named as it was. A recording,
    /// which cannot be made again, uses OpenWrite.
    BOOL OpenWriteWhole(CString strPath, DWORD dwSampleRate, int nBytesPerSample,
                        DWORD dwDataBytes = RIFFWAVE_STREAMED_SIZE);
    /// Ends a file being written without putting it in place: a file of
    /// OpenWriteWhole goes, and the path stays as it was; one already in
    /// place (a recording, a device or a pipe) is closed as Close does. The
    /// owner's thread.
    void Abandon();
    /// Opens a file at the start of its data and gives its rate, bytes per sample and
    /// sample count; FALSE when already open or it has no readable format and data chunk.
    BOOL OpenRead(CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    /// What OpenRead gives for the file hmmio reads, its header read through
    /// the handle from its start; FALSE where OpenRead fails (already open
    /// included). The handle stays the caller's, and the reader closed.
    BOOL ReadHeader(HMMIO hmmio, CString strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    /// The same, and in *pHeader the header as it was read (untouched where
    /// FALSE), so that the file's facts take it without a second reading
    /// (CFileFacts::ReadWave).
    BOOL ReadHeader(HMMIO hmmio, const CString& strPath, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples,
                    CWaveHeader* pHeader);
    /// How the opens that follow hand out the samples. FALSE (the start)
    /// gives the file's own bytes, as the component's message protocol reads
    /// them: bytes per sample and sample count as the format states them.
    /// TRUE gives the 16-bit samples of channel wChannel (1-based; 0 for a
    /// mono file's one channel) whatever the coding (CSampleDecoder), two
    /// bytes a frame, as they are stored where they are 16 bits or fewer:
    /// the opens then give 2 bytes per sample and the frames as its count,
    /// and refuse a file whose coding or channel cannot be so read. The
    /// owner's thread.
    void SetDecoding(BOOL bDecode, WORD wChannel);
    /// Moves to lOffset bytes into the data (into the 16-bit samples handed
    /// out, for a file read decoded): 1 moved, 0 the seek failed (also
    /// for a negative offset), -1 not open for reading.
    int SetReadPos(LONG lOffset);
    /// Bytes read (more than 0), or -1 (the file is then closed). A read that
    /// comes short of the data the file held at OpenRead is a failed read.
    LONG ReadDataBytes(char* pBuffer, LONG lBytes);
    /// The next whole pieces of lBytes of 16-bit samples stored as they are
    /// read, as many as the reader's buffer holds, at most nMaxPieces, without
    /// a copy: how many, lying one after another from *ppData until the next
    /// call; nothing is read from the file for them (mmioReadPiecesInPlace).
    /// 0 when not even one is held so (or the samples are stored otherwise),
    /// and ReadDataBytes then reads them; -1 as from ReadDataBytes. With
    /// plHeldAfter, *plHeldAfter is how many bytes the buffer holds past them.
    LONG ReadDataPiecesInPlace(LONG lBytes, LONG nMaxPieces, const char** ppData, LONG* plHeldAfter = NULL);
    /// Gives back the last lBytes that reads in place gave, so that the next
    /// reads give them again: TRUE; FALSE when the buffer no longer holds them.
    BOOL GiveBackInPlace(LONG lBytes);
    /// Reads the file in windows of 128 KiB instead of 32 KiB from the next
    /// fill on, for a reader that reads as fast as it is asked (file input);
    /// playback, which paces itself, keeps the narrow window.
    void ReadUnpaced();
    /// TRUE when the last ReadDataBytes gave -1 for a failed read rather than
    /// for the end of the file. The owner's thread.
    BOOL ReadFailed() const { return m_bReadFailed; }
    /// Appends sample bytes: lBytes, or -1 (the file is then completed with what
    /// it holds and closed, or gone before its first sample, when the file it
    /// was to replace stays), also when not open for writing. Bytes that would
    /// carry the file past 2 GiB are refused whole (-1, mmioGetLastError gives
    /// EOVERFLOW): the recording stays open, whole up to there, and Close
    /// completes it as a file that lost nothing. As it grows, a
    /// recording is put on the disk with its sizes at least once a second of
    /// audio and once a second of time, so that a file cut off by a crash
    /// reads whole up to there.
    LONG WriteDataBytes(const char* pBuffer, LONG lBytes);
    /// Ends the file. For a recording: writes its sizes and closes it; one that
    /// never held a sample leaves the path as it was. FALSE when a byte given to
    /// the recording or its sizes did not reach the file (the file then keeps
    /// what did, with sizes that match); TRUE otherwise. The owner's thread.
    BOOL Close();

    /// \cond
protected:
    BOOL m_bReading;
    char m_szPath[260];
    LONG m_lDataOffset;
    LONG m_lHeldEnd;  // where the data held at OpenRead ends; -1 when not known
    BOOL m_bIsOpen;
    HMMIO m_hmmio;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckFmt;
    MMCKINFO m_ckData;
    HGLOBAL m_hFormat;
    void* m_pFormat;
    // The format a recording's header holds, for the sizes written with it.
    BYTE m_writtenFormat[RIFFWAVE_PCM_FORMAT_BYTES];
    // TRUE once the recording has taken the place of what its path named.
    BOOL m_bPlaced;
    // TRUE for a file that takes its place only when Close completes it.
    BOOL m_bPlaceOnClose;
    // The recording as far as it went: the bytes given to it, those known to
    // be on the disk, whether any of them or a size failed to get there.
    DWORD m_dwDataBytes;
    DWORD m_dwDataOnDisk;
    BOOL m_bLost;
    DWORD m_dwBytesPerSecond;
    DWORD m_dwUnsavedBytes;
    DWORD m_dwSavedTick;
    DWORD m_dwSyncedTick;
    WORD m_wBytesPerSample;
    BOOL m_bReadFailed;
    // A recording into a file that cannot be positioned, and the data bytes
    // its header states (RIFFWAVE_STREAMED_SIZE: none).
    BOOL m_bStream;
    DWORD m_dwStatedBytes;
    // How the opens hand out samples, and the open file's decoding: the
    // bytes of a frame as stored, 0 where its bytes are handed out as they are.
    BOOL m_bDecode;
    WORD m_wDecodeChannel;
    DWORD m_dwFrameBytes;
    CSampleDecoder m_decoder;

private:
    BOOL BeginOpen(const CString& strPath);
    BOOL OpenWriting(const CString& strPath, DWORD dwSampleRate, int nBytesPerSample, DWORD dwDataBytes);
    BOOL CompleteFile();
    BOOL FailOpen(CException* e);
    void ReadChunks(CWaveHeader& header, DWORD* pSampleRate, DWORD* pBytesPerSample, DWORD* pNumSamples);
    BOOL TakeDecoding(const ZOQFILEFACTS& facts);
    LONG ReadDecoded(short* pSamples, LONG nSamples, bool& bShort);
    void CopyPath(const CString& strPath);
    void ReleaseFormat();
    void CloseAfterFailure();
    BOOL CompleteChunks();
    BOOL SaveProgress();
    BOOL PlaceFile();
    void NoteHeldEnd();
    BOOL CutShort() const;
    LONG FailWrite();
    LONG WriteStream(const char* pBuffer, LONG lBytes);
    /// \endcond
};
