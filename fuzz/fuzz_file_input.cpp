// The component's whole file input on any file: the file's facts, Open at
// the file's own rate, Start, then the message loop until the input stops,
// asking for every block. Each block has the opened size, holds finite
// values, and the run ends with the end of the data after at most one block
// more than the file's bytes fill.
#include <cmath>
#include <cstdlib>

#include "FuzzInput.h"
#include "afx/Exception.h"
#include "afx/Wnd.h"
#include "component/ZOQAudioInput.h"

namespace {

const UINT kNotifyMsg = WM_USER + 300;

void Check(bool bHolds)
{
    if (!bHolds)
        abort();
}

class FuzzWnd : public CWnd {
public:
    CZOQAudioInput m_input;
    int m_nBlockSize = 0;
    long m_nBlocks = 0;
    bool m_bStopped = false;
    LPARAM m_lReason = -1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != kNotifyMsg)
            return CWnd::WindowProc(message, wParam, lParam);
        if (wParam == NOTIFY_DATA) {
            const CFloatVector* pBlock = reinterpret_cast<CFloatVector*>(lParam);
            Check(pBlock->GetSize() == m_nBlockSize);
            for (int i = 0; i < pBlock->GetSize(); ++i)
                Check(std::isfinite(pBlock->GetData()[i]));
            ++m_nBlocks;
            m_input.RequestBuffer();
        } else if (wParam == NOTIFY_STOPPED) {
            m_bStopped = true;
            m_lReason = lParam;
        }
        return 0;
    }
};

FuzzWnd* TheWindow()
{
    static FuzzWnd* pWnd = [] {
        FuzzWnd* p = new FuzzWnd;
        Check(p->CreateEx(0, NULL, "fuzz", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL));
        Check(p->m_input.Create(p, kNotifyMsg));
        return p;
    }();
    return pWnd;
}

// Drains the queue; every message the run posts is already there or follows
// from one that is.
void RunToStop(FuzzWnd& wnd, long nMostBlocks)
{
    MSG msg;
    while (!wnd.m_bStopped && PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        Check(wnd.m_nBlocks <= nMostBlocks);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const char* pszPath = WriteFuzzInput(pData, nSize);
    FuzzWnd& wnd = *TheWindow();
    CZOQAudioInput& input = wnd.m_input;
    DWORD dwRate = 0, dwBytes = 0, dwBytesPerSample = 0;
    if (!input.GetFileInfo(pszPath, &dwRate, &dwBytes, &dwBytesPerSample))
        return 0;
    // The last byte picks the block duration, 1 to 64 ms. A block larger
    // than the file (whatever its header claims) and than a mebibyte is
    // refused by the calling program, as zoqain does, before anything is
    // allocated.
    const DWORD dwMs = 1 + (nSize > 0 ? pData[nSize - 1] % 64 : 19);
    const double dBlockBytes = 2.0 * dwMs * static_cast<double>(dwRate) * 0.001;
    if (dBlockBytes > 1048576.0 && (dBlockBytes > dwBytes || dBlockBytes > nSize))
        return 0;
    wnd.m_nBlocks = 0;
    wnd.m_bStopped = false;
    try {
        if (input.Open(dwRate, dwMs, MODE_FILE_INPUT)) {
            const CString strPath(pszPath);
            if (input.Start(strPath)) {
                wnd.m_nBlockSize = static_cast<int>(dwMs * static_cast<double>(static_cast<LONG>(dwRate)) *
                                                        static_cast<double>(0.001f) +
                                                    0.001);
                const long nMostBlocks = wnd.m_nBlockSize > 0 ? 1 + static_cast<long>(nSize) / (2 * wnd.m_nBlockSize) : 1;
                RunToStop(wnd, nMostBlocks);
                Check(wnd.m_bStopped);
            }
        }
    } catch (CException* e) {
        e->Delete();
    }
    input.Stop();
    input.Close();
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    return 0;
}
