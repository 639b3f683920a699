// The component: mono 16-bit speech audio as blocks of mean-removed floats
// from a file or the sound card, and blocks written back into a WAVE file.
// Create it as a hidden child of one of your windows; it reports through the
// notification message chosen at Create (code in wParam, data in lParam).
#pragma once

#include "afx/String.h"
#include "afx/Wnd.h"
#include "vector/FloatVector.h"

#define MODE_FILE_INPUT 1
#define MODE_WAVE_INPUT 2
#define MODE_FILE_OUTPUT 3
#define MODE_FILE_PLAYBACK 4
#define MODE_WAVE_INPUT_RECORD 5

#define FILETYPE_WAVE 1
#define FILETYPE_TIMIT 2

#define NOTIFY_STARTED 2
#define NOTIFY_STOPPED 3
#define NOTIFY_DATA 6

#define STOP_REASON_CALLER 0
#define STOP_REASON_END_OF_DATA 1

#define WM_WAVEAUDIO_NOTIFY (WM_USER + 5)
#define WM_NEXT_FILE_BUFFER (WM_USER + 10)

class ZOQ_API CZOQAudioInput : public CWnd {
public:
    CZOQAudioInput();
    ~CZOQAudioInput() override;

    using CWnd::Create;
    virtual BOOL Create(CWnd* pNotifyWnd, UINT nNotifyMsg);
    BOOL DestroyWindow() override;

    BOOL Open(DWORD nSampleRate, DWORD nBufferTime, UINT nMode);
    BOOL Start(CString strFile);
    BOOL Start(CString strFile, DWORD dwStartOffset, DWORD dwByteCount);
    /// Stops the run. FALSE when the recording it completes lost bytes or its
    /// sizes (the file keeps what reached it; the error text says so). The
    /// creating thread.
    BOOL Stop();
    /// Stops and frees everything. FALSE when the last run's recording lost
    /// bytes or its sizes, whenever that was found. The creating thread.
    BOOL Close();
    BOOL IsRunning();

    void RequestBuffer();
    BOOL WriteBuffer(CFloatVector* pVector);
    BOOL GetFileInfo(CString strFile, DWORD* pSampleRate, DWORD* pNumBytes, DWORD* pBytesPerSample);

    void GetErrorString(CString& str);
    void ClearErrorString();
    void GetVersionString(CString& str);

protected:
    BOOL Stop_Internal(LONG lReason);
    BOOL CloseRecording(LPCSTR pszText);
    void NotifyCallingProgram(UINT wParam, LPARAM lParam, BOOL bSend);
    BOOL DetectFileType(CString strFile);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL ContFileInput(BYTE* pBuffer);
    void FillDataBuffer(BYTE* pBuffer);
    void FillDataVector();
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

    DECLARE_MESSAGE_MAP()
};
