// What the component's tests share: a calling program's window that records
// every notification, a component that shows its block size, fixtures and
// the reference arithmetic of a delivered block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "afx/Wnd.h"
#include "component/ZOQAudioInput.h"
#include "support/BlockOracle.h"

namespace comptest {

const UINT kNotifyMsg = WM_USER + 200;

struct Notice {
    WPARAM nCode;
    LPARAM lParam;
    std::vector<float> block;  // NOTIFY_DATA: the vector as the handler saw it
};

// A hidden top-level window standing in for the calling program's.
class CNoticeWnd : public CWnd {
public:
    CNoticeWnd();
    ~CNoticeWnd() override;

    std::vector<Notice> m_notices;
    // Copies of every block; off, a block is only counted (no allocation).
    bool m_bKeepBlocks = true;
    size_t m_nDataNotices = 0;
    // Runs inside the NOTIFY_DATA handler, after the copy.
    std::function<void(CFloatVector*)> m_onData;

    size_t Count(WPARAM nCode) const;
    std::vector<WPARAM> Codes() const;
    std::vector<std::vector<float>> Blocks() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The component with its block size and vector in view.
class CProbeInput : public CZOQAudioInput {
public:
    int BufferBytes() const { return m_nBufferBytes; }
    int VectorSize() const { return m_DataVector.GetSize(); }
    const CFloatVector& DataVector() const { return m_DataVector; }
    BOOL IsOpen() const { return m_bOpen; }
    // The map adds nothing of its own and hands every message on to CWnd's.
    bool MessageMapIsAnEmptyLinkToCWnds() const
    {
        const AFX_MSGMAP* pMap = GetMessageMap();
        return pMap == &CZOQAudioInput::messageMap && pMap->pfnGetBaseMap() == &CWnd::messageMap &&
               pMap->lpEntries[0].nMessage == 0 && pMap->lpEntries[0].pfn == nullptr;
    }
};

// A created component and the window it reports to.
struct Rig {
    Rig();
    ~Rig();
    CNoticeWnd wnd;
    CProbeInput input;
    std::string Error();
};

// TRUE when the shared reader of the file's kind takes the file: a component
// that is not open asks it for the file's facts.
bool ReaderTakes(const std::string& path);

// Samples a, a+1, a+2, ... wrapping in 16 bits.
std::vector<int16_t> Ramp(size_t n, int nFirst = 1);
std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples);

// The blocks of a byte stream as the component delivers them: cut into
// blockBytes pieces, the last zero-padded, each with its mean removed as
// zoqtest::MeanRemoved does.
std::vector<std::vector<float>> ReferenceBlocks(const std::vector<uint8_t>& bytes, size_t blockBytes);

// A TIMIT file: a NIST_1A header of 1024 bytes in the corpus's field order,
// then the samples.
std::vector<uint8_t> MakeTimit(uint32_t rate, const std::vector<int16_t>& samples, int nBytesPerSample = 2);

// The little-endian 16-bit samples of a written file from byte 46 on.
std::vector<int16_t> WrittenSamples(const std::string& path);

// Bits of a float, for comparisons that must be exact.
uint32_t Bits(float f);
std::vector<uint32_t> Bits(const std::vector<float>& values);

}  // namespace comptest
