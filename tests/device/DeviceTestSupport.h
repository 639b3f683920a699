// The device tests' fixtures: an owner window that records every notice of
// the device layer, and a device layer that tells whether a notice reached
// the owner while its own window procedure was still running.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afx/Wnd.h"
#include "device/WaveAudioIO.h"

namespace devtest {

const UINT kNotifyMsg = 1029;

class TestWaveAudioIO : public CWaveAudioIO {
public:
    bool InWindowProc() const { return m_nDepth > 0; }
    WAVEHDR* Header(int i) const { return m_pWaveHdr[i]; }
    WAVEHDR* CurrentHeader() const { return m_pCurWaveHdr; }
    BOOL WaveInOpenFlag() const { return m_bWaveInOpen; }
    BOOL WaveOutOpenFlag() const { return m_bWaveOutOpen; }
    LRESULT Deliver(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int m_nDepth = 0;
};

struct Notice {
    WPARAM nCode;
    LPARAM lParam;
    bool bInsideDevice;  // handled while the device's window procedure ran
};

// The component's stand-in: records the notices and, by default, gives
// every returned block straight back, as the component does.
class OwnerWindow : public CWnd {
public:
    explicit OwnerWindow(TestWaveAudioIO& io);
    ~OwnerWindow() override;

    std::vector<Notice> notices;
    bool bRequeue = true;
    // Runs inside a buffer notice, before the block is given back.
    std::function<void(const Notice&)> onBuffer;

    int Count(WPARAM nCode) const;
    bool WaitFor(WPARAM nCode, int nTimes = 1);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    TestWaveAudioIO& m_io;
};

// The device layer under test with its owner window, for a fixture to hold:
// CreateDevice in its SetUp, DestroyDevice in its TearDown.
class OwnedDevice {
protected:
    void CreateDevice();
    void DestroyDevice();
    // The layer's error text.
    std::string Error();

    TestWaveAudioIO io;
    OwnerWindow* pOwner = nullptr;
};

// Every test here runs on the virtual card, from a clean state.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

std::vector<int16_t> Ramp(size_t nSamples, int16_t nStart = 1);

}  // namespace devtest
