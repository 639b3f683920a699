/// \file
/// The component: mono 16-bit speech audio as blocks of mean-removed floats
/// from a file or the sound card, and blocks written back into a WAVE file.
/// Create it as a hidden child of one of your windows; it reports through the
/// notification message chosen at Create (code in wParam, data in lParam).
#pragma once

#include "afx/String.h"
#include "afx/Wnd.h"
#include "files/FileFacts.h"
#include "vector/FloatVector.h"

class CTimitFile;
class CWaveFile;

#define MODE_FILE_INPUT 1  ///< Open mode: a WAVE or TIMIT file, one block per RequestBuffer.
#define MODE_WAVE_INPUT 2  ///< Open mode: the blocks the sound card records.
#define MODE_FILE_OUTPUT 3  ///< Open mode: the program's blocks (WriteBuffer) into a new WAVE file.
#define MODE_FILE_PLAYBACK 4  ///< Open mode: a file played through the sound card, each block to the program.
#define MODE_WAVE_INPUT_RECORD 5  ///< Open mode: live input that the program may WriteBuffer into a new WAVE file.

// FILETYPE_WAVE and FILETYPE_TIMIT: files/FileFacts.h.

#define NOTIFY_STARTED 2  ///< wParam of the notification: the component runs; lParam 0.
#define NOTIFY_STOPPED 3  ///< wParam of the notification: it stopped; lParam the STOP_REASON_*.
#define NOTIFY_DATA 6  ///< wParam of the notification: a block is ready; lParam the component's CFloatVector*.

#define STOP_REASON_CALLER 0  ///< NOTIFY_STOPPED's lParam: Stop or Close was called (or the card closed).
#define STOP_REASON_END_OF_DATA 1  ///< NOTIFY_STOPPED's lParam: the file or the played data ran out.

#define WM_WAVEAUDIO_NOTIFY (WM_USER + 5)  ///< The device layer's notices to the component's own window.
#define WM_NEXT_FILE_BUFFER (WM_USER + 10)  ///< Posted to the component's own window for the next file block.

/// The speech-audio component: a hidden child window that moves blocks
/// between a file or the sound card and its owner. Every call belongs to the
/// thread that created it, whose message loop drives it.
class ZOQ_API CZOQAudioInput : public CWnd {
public:
    /// A component with no window yet; Create makes it. It reads and records
    /// through the library's one WAVE reader and writer and one TIMIT reader,
    /// so that a second component cannot read or record while it holds them.
    CZOQAudioInput();
    /// A component that reads and records through waveFile and timitFile,
    /// which must outlive it, instead of the library's shared ones: any
    /// number of such components may read at once, on one thread or on
    /// many. With bUsesCard FALSE it makes no device window at Create and
    /// refuses the sound-card modes at Open, so that nothing of it touches
    /// the one device layer of the process.
    CZOQAudioInput(CWaveFile& waveFile, CTimitFile& timitFile, BOOL bUsesCard);
    /// Closes what is still open.
    ~CZOQAudioInput() override;

    /// CWnd's Create, for a window of another class.
    using CWnd::Create;
    /// Creates the hidden child window of pNotifyWnd that receives nNotifyMsg;
    /// FALSE (with the error text set) when pNotifyWnd is NULL or a window fails.
    virtual BOOL Create(CWnd* pNotifyWnd, UINT nNotifyMsg);
    /// Destroys the window, stopping and closing whatever is still open.
    BOOL DestroyWindow() override;

    /// Fixes the rate, the block time in ms and the MODE_*, allocates every
    /// buffer and, in the sound-card modes, the device; FALSE when already open or the device fails.
    BOOL Open(DWORD nSampleRate, DWORD nBufferTime, UINT nMode);
    /// Starts on the whole file (read, or written in the recording modes);
    /// FALSE when not open, already running, or the file is refused.
    BOOL Start(CString strFile);
    /// Start on dwByteCount data bytes from dwStartOffset of a WAVE file (0:
    /// to the end); FALSE as Start, and also for a bad start offset.
    BOOL Start(CString strFile, DWORD dwStartOffset, DWORD dwByteCount);
    /// Stops a run: NOTIFY_STOPPED follows (in the sound-card modes once the
    /// card has closed; at once when the card would not stop). FALSE when the
    /// recording it completes lost bytes or its sizes, or the card would not
    /// stop (the error text says which); TRUE otherwise, also when not running.
    BOOL Stop();
    /// Stops a run and frees what Open took. FALSE when the last run's
    /// recording lost bytes or its sizes, whenever that was found; TRUE
    /// otherwise, also when not open.
    BOOL Close();
    /// TRUE while a run is on: set when it starts, cleared when it stops, as
    /// NOTIFY_STARTED and NOTIFY_STOPPED then report.
    BOOL IsRunning();

    /// File input: asks for the next block, which comes as a posted
    /// NOTIFY_DATA (or NOTIFY_STOPPED at the end). Nothing in other modes.
    void RequestBuffer();
    /// Recording and file output: clips the block to 16 bits and appends it to
    /// the file; FALSE in another mode, for a block of another size, or when the write fails.
    BOOL WriteBuffer(CFloatVector* pVector);
    /// The rate, data bytes and bytes per sample of a WAVE or TIMIT file;
    /// FALSE when the component is open or the file cannot be read as either.
    BOOL GetFileInfo(CString strFile, DWORD* pSampleRate, DWORD* pNumBytes, DWORD* pBytesPerSample);
    /// GetFileInfo's answer and error texts, and besides them the file's format,
    /// channels, sample width, layout and the bytes it really holds. FALSE as
    /// GetFileInfo fails, *pFacts then untouched. The component's thread only.
    BOOL GetFileFacts(CString strFile, ZOQFILEFACTS* pFacts);

    /// FILETYPE_WAVE or FILETYPE_TIMIT, as the last Start, GetFileInfo or
    /// GetFileFacts detected the file; 0 before any file was detected.
    int GetFileType() const;
    /// Samples in each block of the open component (its NOTIFY_DATA vector's
    /// size); 0 while it is not open.
    int GetBlockSamples() const;
    /// File input: the samples of the last block read that came from the
    /// file, the zero padding of the file's last block not counted; 0
    /// before any block.
    int GetValidSamples() const;
    /// The STOP_REASON_* of the last run's end, as NOTIFY_STOPPED gave it;
    /// STOP_REASON_CALLER while a run is on or before any.
    LONG GetStopReason() const;
    /// TRUE when a read of the last run's input failed: its end with
    /// STOP_REASON_END_OF_DATA is then no end of the data, and the error text says which reader failed.
    BOOL HasReadFailed() const;
    /// TRUE when the last run's sound card would not stop (its reset or the
    /// release of a buffer failed): the run then ended at once, with that text.
    BOOL HasStopFailed() const;
    /// TRUE when the last Start failed because the file to record into
    /// could not be created (mmioGetLastError tells why).
    BOOL HasOpenWriteFailed() const;
    /// TRUE when the last run's recording lost bytes or its sizes; Close reports it.
    BOOL HasLostRecording() const;
    /// The sound driver's own last error, "" when there is none: why a device
    /// did not open, or why it failed for good during a run. Any thread.
    void GetDriverErrorString(CString& str);

    /// The reason of the last failure, e.g. "CZOQAudioInput::Start(): Samplerate mismatch.".
    void GetErrorString(CString& str);
    /// Sets the error text back to its "no further information" text.
    void ClearErrorString();
    /// The component's version text.
    void GetVersionString(CString& str);

    /// \cond
protected:
    // The handling of WM_NEXT_FILE_BUFFER, for a subclass that asks for the
    // next block by calling instead of by sending the message.
    void OnNextFileBuffer();
    // Start, one helper per mode.
    BOOL StartFileInput(const CString& strFile, DWORD dwStartOffset, DWORD dwByteCount);
    BOOL StartWaveInput();
    BOOL StartFileOutput(const CString& strFile);
    BOOL StartFilePlayback(const CString& strFile, DWORD dwStartOffset, DWORD dwByteCount);
    BOOL StartWaveInputRecord(const CString& strFile);
    BOOL OpenRecording(const CString& strFile);
    BOOL OpenInputFile(const CString& strFile, DWORD dwStartOffset, DWORD dwByteCount);
    void ResetRunCounts();
    void CloseInputReader();
    BOOL CloseRunFiles();
    void BeginRun();
    BOOL Stop_Internal(LONG lReason);
    BOOL CloseRecording(LPCSTR pszText);
    void NotifyCallingProgram(UINT wParam, LPARAM lParam, BOOL bSend);
    BOOL DetectFileType(CString strFile);
    BOOL DetectFileType(HMMIO hmmio);
    BOOL TakeFileType(const BYTE* pHead, UINT nBytes);
    BOOL QueryFile(const CString& strFile, DWORD* pSampleRate, DWORD* pNumBytes, DWORD* pBytesPerSample,
                   ZOQFILEFACTS* pFacts);
    BOOL AnswerFileQuery(HMMIO hmmio, const CString& strFile, DWORD* pSampleRate, DWORD* pNumBytes,
                         DWORD* pBytesPerSample, ZOQFILEFACTS* pFacts);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The window procedure's blocks, one helper per mode.
    void OnDeviceNotice(WPARAM wParam, BYTE* pDeviceBuffer);
    void DeliverFileBlock();
    BOOL ReadFileBlock();
    BOOL ReadFileBlockInto(float* pValues);
    BOOL ConvertInPlace(float* pValues);
    // File input, for a subclass that takes blocks ahead: every whole block
    // the reader's buffer holds, at most nMax, each into its own of ppValues
    // (how many); and the last nBlocks of those given back unused.
    int ConvertAheadInPlace(float* const* ppValues, int nMax);
    void GiveBackAhead(int nBlocks);
    void DeliverRecordedBlock(BYTE* pDeviceBuffer);
    void DeliverPlayedBlock(BYTE* pDeviceBuffer);
    BOOL ContFileInput(BYTE* pBuffer);
    void TakeFileBlock();
    void FillDataBuffer(BYTE* pBuffer);
    void FillDataVector();
    void ConvertBlock(const BYTE* pBlock, float* pValues);
    void ClearBuffer(BYTE* pBuffer);

    CString m_strError;
    CFloatVector m_DataVector;
    int m_nBuffersFilled;
    int m_nBuffersPlayed;
    int m_nFileType;
    LONG m_lStopReason;
    UINT m_nMode;
    CWnd* m_pNotifyWnd;
    UINT m_nNotifyMsg;
    BOOL m_bOpen;
    BOOL m_bRunning;
    DWORD m_dwSampleRate;
    int m_nBufferBytes;
    DWORD m_dwBufferTime;
    int m_nFileBytes;
    int m_nBytesLeft;
    BYTE* m_pFileBuffer;
    short* m_pWriteBuffer;
    BYTE* m_pDataBuffer;
    // The last run's recording lost bytes or sizes; Close reports it.
    BOOL m_bRecordingLost;
    // A read of the input failed: the run ends with that text, not the end of file's.
    BOOL m_bReadFailed;
    // The card would not stop: the run ended without its closed notice.
    BOOL m_bStopFailed;
    // The last Start could not create the file to record into.
    BOOL m_bOpenWriteFailed;
    // The bytes of the last block read that came from the file.
    int m_nValidBytes;
    // File input: where the reader's buffer holds the next block whole, and
    // its mean's offset, taken with the block before; NULL when not known.
    const BYTE* m_pNextInPlace;
    float m_fNextOffset;
    // The readers the component reads and records through, and whether it
    // may use the sound card.
    CWaveFile* m_pWaveFile;
    CTimitFile* m_pTimitFile;
    BOOL m_bUsesCard;

    DECLARE_MESSAGE_MAP()
    /// \endcond
};
