// The library's access to the sound card: four locked device blocks with a
// wave header each, opened for input or output, and a hidden window that
// receives the driver's messages and turns them into notices for its owner.
#pragma once

#include "afx/String.h"
#include "afx/Wnd.h"
#include "win/GlobalMemory.h"
#include "win/WaveApi.h"

#define WAVE_DIR_IN 1
#define WAVE_DIR_OUT 2

#define WAVE_NOTIFY_OPENED 2
#define WAVE_NOTIFY_CLOSED 3
#define WAVE_NOTIFY_INPUT_DONE 4
#define WAVE_NOTIFY_OUTPUT_DONE 5

#define WAVE_NUM_BUFFERS 4

class ZOQ_API CWaveAudioIO : public CWnd {
public:
    CWaveAudioIO();
    ~CWaveAudioIO() override;

    using CWnd::Create;
    virtual BOOL Create(CWnd* pNotifyWnd, UINT nNotifyMsg);
    BOOL DestroyWindow() override;

    BOOL Open(DWORD dwSampleRate, UINT nBufferBytes, int nDirection);
    BOOL Close();
    BOOL Start();
    BOOL Stop();
    int GetNumBuffers();
    BYTE* GetDataBuffer(int nBuffer);
    BOOL QueueBuffer();
    void GetErrorString(CString& str);

    void NotifyOwner(UINT wParam, LPARAM lParam, BOOL bSend);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void AllocBuffers();
    void AllocHeaders();
    void FreeBuffers();
    void FreeHeaders();
    void OpenWaveIn();
    void CloseWaveIn();
    void OpenWaveOut();
    void CloseWaveOut();
    void StartWaveIn();
    void QueueAllBuffers();

    HGLOBAL m_hBuffer[WAVE_NUM_BUFFERS];
    BYTE* m_pBuffer[WAVE_NUM_BUFFERS];
    HGLOBAL m_hWaveHdr[WAVE_NUM_BUFFERS];
    WAVEHDR* m_pWaveHdr[WAVE_NUM_BUFFERS];
    HWAVEIN m_hWaveIn;
    HWAVEOUT m_hWaveOut;
    DWORD m_dwSampleRate;
    UINT m_nBufferBytes;
    WAVEHDR* m_pCurWaveHdr;
    CString m_strError;
    BOOL m_bOpen;
    BOOL m_bWaveInOpen;
    BOOL m_bWaveOutOpen;
    UINT m_nNotifyMsg;
    CWnd* m_pNotifyWnd;
    int m_nDirection;

    DECLARE_MESSAGE_MAP()
};
