#include "FileInputRuns.h"

#include <sndfile.h>

#include <algorithm>

#include "vector/SampleConverter.h"

namespace zoqbench {

namespace {

const UINT WM_RUN_NOTIFY = WM_USER + 200;

// The calling program's window: asks for the next block on each one.
class CRunWnd : public CWnd {
public:
    CZOQAudioInput* m_pInput = nullptr;
    long long m_nBlocks = 0;
    bool m_bStopped = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_RUN_NOTIFY)
            return CWnd::WindowProc(message, wParam, lParam);
        if (wParam == NOTIFY_DATA) {
            benchmark::DoNotOptimize(reinterpret_cast<CFloatVector*>(lParam)->GetData()[0]);
            ++m_nBlocks;
            m_pInput->RequestBuffer();
        } else if (wParam == NOTIFY_STOPPED) {
            m_bStopped = true;
        }
        return 0;
    }
};

}  // namespace

long long RunComponentFileInput(benchmark::State& state, DWORD dwRate, DWORD dwMs, const std::string& strFile)
{
    CRunWnd window;
    window.CreateEx(0, NULL, "bench", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL);
    CZOQAudioInput input;
    window.m_pInput = &input;
    if (!input.Create(&window, WM_RUN_NOTIFY)) {
        state.SkipWithError("Create failed");
        return 0;
    }
    long long nBlocks = 0;
    for (auto _ : state) {
        window.m_nBlocks = 0;
        window.m_bStopped = false;
        if (!input.Open(dwRate, dwMs, MODE_FILE_INPUT) || !input.Start(strFile.c_str())) {
            state.SkipWithError("Open or Start failed");
            break;
        }
        MSG msg;
        while (!window.m_bStopped && GetMessageA(&msg, NULL, 0, 0))
            DispatchMessageA(&msg);
        input.Close();
        nBlocks += window.m_nBlocks;
    }
    input.DestroyWindow();
    window.DestroyWindow();
    return nBlocks;
}

std::filesystem::path AudioFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path path(ZOQ_BENCH_AUDIO_DIR);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

long long RunSndfileFileInput(benchmark::State& state, const std::string& strFile, int nBlockSamples,
                              MeanRemoval nRemoval)
{
    std::vector<short> samples(static_cast<size_t>(nBlockSamples));
    std::vector<float> block(samples.size());
    long long nBlocks = 0;
    for (auto _ : state) {
        SF_INFO info = {};
        SNDFILE* pFile = sf_open(strFile.c_str(), SFM_READ, &info);
        if (pFile == nullptr) {
            state.SkipWithError("sf_open failed");
            break;
        }
        sf_count_t nRead;
        while ((nRead = sf_read_short(pFile, samples.data(), nBlockSamples)) > 0) {
            std::fill(samples.begin() + nRead, samples.end(), 0);
            MeanRemoved(samples, block, nRemoval);
            ++nBlocks;
        }
        sf_close(pFile);
    }
    return nBlocks;
}

void MeanRemoved(const std::vector<short>& samples, std::vector<float>& block, MeanRemoval nRemoval)
{
    if (nRemoval == MeanRemoval::componentKernel) {
        CSampleConverter::ToMeanRemovedFloats(samples.data(), block.data(), static_cast<int>(samples.size()));
        benchmark::DoNotOptimize(block.data());
        return;
    }
    double dSum = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        block[i] = samples[i];
        dSum += samples[i];
    }
    const float fOffset = static_cast<float>(-(dSum / static_cast<double>(samples.size())));
    for (float& fValue : block)
        fValue += fOffset;
    benchmark::DoNotOptimize(block.data());
}

}  // namespace zoqbench
