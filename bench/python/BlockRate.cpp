// The C++ side of the Python benchmark: every block of a file through the
// component in file input mode, driven by a window and a message loop as a
// calling program drives it. Prints the blocks and the seconds they took.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "component/ZOQAudioInput.h"

namespace {

const UINT WM_RATE_NOTIFY = WM_USER + 300;

class CRateWnd : public CWnd {
public:
    CZOQAudioInput m_input;
    long long m_nBlocks = 0;
    float m_fSeen = 0;
    bool m_bStopped = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_RATE_NOTIFY)
            return CWnd::WindowProc(message, wParam, lParam);
        if (wParam == NOTIFY_DATA) {
            m_fSeen += reinterpret_cast<CFloatVector*>(lParam)->GetData()[0];
            ++m_nBlocks;
            m_input.RequestBuffer();
        } else if (wParam == NOTIFY_STOPPED) {
            m_bStopped = true;
        }
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zoqain_block_rate FILE MS\n");
        return 2;
    }
    CRateWnd wnd;
    wnd.CreateEx(0, NULL, "block rate", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL);
    DWORD dwRate = 0, dwBytes = 0, dwBytesPerSample = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!wnd.m_input.Create(&wnd, WM_RATE_NOTIFY) ||
        !wnd.m_input.GetFileInfo(argv[1], &dwRate, &dwBytes, &dwBytesPerSample) ||
        !wnd.m_input.Open(dwRate, static_cast<DWORD>(std::atol(argv[2])), MODE_FILE_INPUT) ||
        !wnd.m_input.Start(argv[1])) {
        CString strError;
        wnd.m_input.GetErrorString(strError);
        std::fprintf(stderr, "%s: %s\n", argv[1], static_cast<LPCTSTR>(strError));
        return 1;
    }
    MSG msg;
    while (!wnd.m_bStopped && GetMessageA(&msg, NULL, 0, 0))
        DispatchMessageA(&msg);
    wnd.m_input.Close();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld %.6f %g\n", wnd.m_nBlocks, elapsed.count(), static_cast<double>(wnd.m_fSeen));
    wnd.m_input.DestroyWindow();
    wnd.DestroyWindow();
    return 0;
}
