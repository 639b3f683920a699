// blocks: prints every block of a WAVE or TIMIT file with its RMS level.
// A calling program in a few lines: a hidden window of its own receives the
// component's notices, and a message loop drives everything.
#include <cmath>
#include <cstdio>

#include "component/ZOQAudioInput.h"
#include "win/WindowSystem.h"

#define WM_AUDIO_NOTIFY (WM_USER + 1)

class CBlockPrinter : public CWnd {
public:
    CZOQAudioInput m_input;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_AUDIO_NOTIFY)
            return CWnd::WindowProc(message, wParam, lParam);
        if (wParam == NOTIFY_DATA)
            Print(*reinterpret_cast<CFloatVector*>(lParam));
        if (wParam == NOTIFY_STARTED || wParam == NOTIFY_DATA)
            m_input.RequestBuffer();
        else if (wParam == NOTIFY_STOPPED)
            PostQuitMessage(0);
        return 0;
    }

private:
    void Print(const CFloatVector& block)
    {
        double dSum = 0;
        for (int i = 0; i < block.GetSize(); ++i)
            dSum += double(block.GetData()[i]) * block.GetData()[i];
        std::printf("block %d: %d samples, RMS %.1f\n", ++m_nBlocks, block.GetSize(),
                    std::sqrt(dSum / block.GetSize()));
    }

    int m_nBlocks = 0;
};

static int Fail(CZOQAudioInput& input)
{
    CString strError;
    input.GetErrorString(strError);
    std::fprintf(stderr, "blocks: %s\n", (LPCTSTR)strError);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: blocks FILE.wav|FILE.sph\n");
        return 2;
    }
    CBlockPrinter wnd;
    if (!wnd.CreateEx(0, NULL, "blocks", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL) ||
        !wnd.m_input.Create(&wnd, WM_AUDIO_NOTIFY))
        return Fail(wnd.m_input);
    DWORD dwRate = 0, dwBytes = 0, dwWidth = 0;
    if (!wnd.m_input.GetFileInfo(argv[1], &dwRate, &dwBytes, &dwWidth) ||
        !wnd.m_input.Open(dwRate, 100, MODE_FILE_INPUT) || !wnd.m_input.Start(argv[1]))
        return Fail(wnd.m_input);
    std::printf("%s: %u Hz, %u bytes of %u-byte samples\n", argv[1], dwRate, dwBytes, dwWidth);

    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0))
        DispatchMessageA(&msg);
    wnd.m_input.Close();
    wnd.m_input.DestroyWindow();
    wnd.DestroyWindow();
    return 0;
}
