/// \file
/// The library's access to the sound card: four locked device blocks with a
/// wave header each, opened for input or output, and a hidden window that
/// receives the driver's messages and turns them into notices for its owner.
#pragma once

#include "afx/String.h"
#include "afx/Wnd.h"
#include "win/GlobalMemory.h"
#include "win/WaveApi.h"

#define WAVE_DIR_IN 1  ///< Open direction: record from the sound card.
#define WAVE_DIR_OUT 2  ///< Open direction: play through the sound card.

#define WAVE_NOTIFY_OPENED 2  ///< Notice (wParam): the device opened and runs; lParam 0.
#define WAVE_NOTIFY_CLOSED 3  ///< Notice (wParam): the device closed; lParam 0. Its last notice.
#define WAVE_NOTIFY_INPUT_DONE 4  ///< Notice (wParam, sent): a block was recorded; lParam its data.
#define WAVE_NOTIFY_OUTPUT_DONE 5  ///< Notice (wParam, sent): a block has played; lParam its data.

#define WAVE_NUM_BUFFERS 4  ///< The device blocks that circulate between the layer and the card.

/// The device layer: the sound card in one direction through WAVE_NUM_BUFFERS
/// blocks, reported to its owner as WAVE_NOTIFY_* notices. Every call
/// belongs to the thread that created it, whose message loop drives it.
class ZOQ_API CWaveAudioIO : public CWnd {
public:
    /// A layer with no window and no device.
    CWaveAudioIO();
    /// Closes the device and frees the blocks still held.
    ~CWaveAudioIO() override;

    /// CWnd's Create, for a window of another class.
    using CWnd::Create;
    /// Creates the hidden child window of pNotifyWnd that receives nNotifyMsg; FALSE
    /// (with the error text set) for a NULL owner, a device still open, or a failed window.
    virtual BOOL Create(CWnd* pNotifyWnd, UINT nNotifyMsg);
    /// Destroys the window; a device still open closes first.
    BOOL DestroyWindow() override;

    /// Allocates the blocks of nBufferBytes each for WAVE_DIR_IN or WAVE_DIR_OUT; FALSE
    /// when already open, for a rate the card does not take (win/WaveRates.h: by default 8000,
    /// 11025 and 22050 Hz), or when memory runs out.
    BOOL Open(DWORD dwSampleRate, UINT nBufferBytes, int nDirection);
    /// Gives up a running device (every block back first) and frees the blocks; TRUE, also when not open.
    BOOL Close();
    /// Opens the device; WAVE_NOTIFY_OPENED follows when it runs. FALSE (error
    /// text set) when not open or the device refuses; TRUE when already started.
    BOOL Start();
    /// Resets and closes the device; WAVE_NOTIFY_CLOSED follows. FALSE when a call to the device failed.
    BOOL Stop();
    /// WAVE_NUM_BUFFERS.
    int GetNumBuffers();
    /// The data of block nBuffer; NULL when not open or nBuffer is out of range.
    BYTE* GetDataBuffer(int nBuffer);
    /// Queues again the block of the last INPUT_DONE or OUTPUT_DONE notice; FALSE
    /// (error text with the device's result) when the device refuses it.
    BOOL QueueBuffer();
    /// The reason of the last failure; the text is then reset to "No Error.".
    void GetErrorString(CString& str);

    /// Sends (bSend) or posts the owner's notification message with wParam and lParam.
    void NotifyOwner(UINT wParam, LPARAM lParam, BOOL bSend);

    /// \cond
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
    /// \endcond
};
