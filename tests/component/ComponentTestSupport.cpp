/*
 * Backs the component tests with a recording window, a ready-made component, and the files and
 * blocks to compare against. Rig creates the component with the window as its notify target; each
 * notice then arrives in WindowProc, which stores it for the counting and listing methods and
 * hands data blocks to the test's hook. The reference blocks are computed from the bytes alone,
 * without the component, so that a test can set them against what was delivered.
 */
#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/TestSupport.h"

namespace comptest {

CNoticeWnd::CNoticeWnd()
{
    EXPECT_TRUE(CreateEx(0, NULL, "ComponentTestWnd", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL));
}

CNoticeWnd::~CNoticeWnd()
{
    // Destroyed here rather than left to CWnd's destructor, where virtual calls no longer reach
    // this class's WindowProc.
    DestroyWindow();
}

size_t CNoticeWnd::Count(WPARAM nCode) const
{
    size_t n = 0;
    for (const Notice& notice : m_notices)
        n += notice.nCode == nCode;
    return n;
}

std::vector<WPARAM> CNoticeWnd::Codes() const
{
    std::vector<WPARAM> codes;
    for (const Notice& notice : m_notices)
        codes.push_back(notice.nCode);
    return codes;
}

std::vector<std::vector<float>> CNoticeWnd::Blocks() const
{
    std::vector<std::vector<float>> blocks;
    for (const Notice& notice : m_notices)
        if (notice.nCode == NOTIFY_DATA)
            blocks.push_back(notice.block);
    return blocks;
}

// Notices are swallowed with 0 and everything else goes to CWnd. With m_bKeepBlocks off no notice
// is stored, whatever its code, so Count, Codes and Blocks see nothing and only m_nDataNotices
// grows.
LRESULT CNoticeWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kNotifyMsg)
        return CWnd::WindowProc(message, wParam, lParam);
    if (wParam == NOTIFY_DATA) {
        ++m_nDataNotices;
        CFloatVector* pVector = reinterpret_cast<CFloatVector*>(lParam);
        if (m_bKeepBlocks)
            m_notices.push_back(
                {wParam, lParam, std::vector<float>(pVector->GetData(), pVector->GetData() + pVector->GetSize())});
        if (m_onData)
            m_onData(pVector);
    } else if (m_bKeepBlocks) {
        m_notices.push_back({wParam, lParam, {}});
    }
    return 0;
}

Rig::Rig()
{
    // The header declares wnd before input, so the window exists before Create needs it and
    // outlives the component.
    EXPECT_TRUE(input.Create(&wnd, kNotifyMsg));
}

Rig::~Rig()
{
    // The readers and the device layer are shared by every test: leave them closed.
    input.Stop();
    // The run may still be winding down after Stop, and pumping lets it finish before Close. The
    // limit keeps a stuck run from hanging the suite.
    zoqtest::PumpUntil([this] { return !input.IsRunning(); }, 2000);
    input.Close();
    zoqtest::PumpMessages();
}

std::string Rig::Error()
{
    CString str;
    input.GetErrorString(str);
    return std::string(str);
}

bool ReaderTakes(const std::string& path)
{
    CZOQAudioInput probe;
    DWORD dwRate, dwBytes, dwWidth;
    return probe.GetFileInfo(path.c_str(), &dwRate, &dwBytes, &dwWidth);
}

std::vector<int16_t> Ramp(size_t n, int nFirst)
{
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(nFirst + static_cast<int>(i));
    return samples;
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples)
{
    return zoqtest::SampleBytes(samples);
}

// With 2000 bytes and blocks of 320, six pieces are full and the seventh has 80 bytes and 240
// zeros, which are part of what MeanRemoved is given. Empty input gives no blocks. blockBytes must
// be even and above zero, or the loop would not advance.
std::vector<std::vector<float>> ReferenceBlocks(const std::vector<uint8_t>& bytes, size_t blockBytes)
{
    std::vector<std::vector<float>> blocks;
    for (size_t first = 0; first < bytes.size(); first += blockBytes) {
        std::vector<uint8_t> piece(blockBytes, 0);
        std::memcpy(piece.data(), bytes.data() + first, std::min(blockBytes, bytes.size() - first));
        std::vector<int16_t> samples(blockBytes / 2);
        std::memcpy(samples.data(), piece.data(), blockBytes);
        blocks.push_back(zoqtest::MeanRemoved(samples));
    }
    return blocks;
}

std::vector<uint8_t> MakeTimit(uint32_t rate, const std::vector<int16_t>& samples, int nBytesPerSample)
{
    std::string header = "NIST_1A\n   1024\n"
                         "database_id -s5 TIMIT\n"
                         "database_version -s3 1.0\n"
                         "utterance_id -s8 zoq0_sa1\n"
                         "channel_count -i 1\n"
                         "sample_count -i " +
                         std::to_string(samples.size()) +
                         "\n"
                         "sample_rate -i " +
                         std::to_string(rate) +
                         "\n"
                         "sample_min -i -32768\n"
                         "sample_max -i 32767\n"
                         "sample_n_bytes -i " +
                         std::to_string(nBytesPerSample) +
                         "\n"
                         "sample_byte_format -s2 01\n"
                         "sample_sig_bits -i 16\n"
                         "end_head\n";
    // Padding with spaces brings the header to the 1024 bytes that its second line declares.
    // nBytesPerSample changes only the header field; the data stay two bytes a sample.
    header.resize(1024, ' ');
    std::vector<uint8_t> out(header.begin(), header.end());
    const std::vector<uint8_t> data = Bytes(samples);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<int16_t> WrittenSamples(const std::string& path)
{
    const std::vector<uint8_t> bytes = zoqtest::ReadBytes(path);
    std::vector<int16_t> samples;
    // An odd last byte is dropped, and a file of 46 bytes or fewer gives no samples.
    for (size_t i = 46; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return samples;
}

uint32_t Bits(float f)
{
    uint32_t n;
    // Copying the bits tells 0 from -0 and lets a NaN equal itself, which comparing floats would
    // not.
    std::memcpy(&n, &f, sizeof n);
    return n;
}

std::vector<uint32_t> Bits(const std::vector<float>& values)
{
    std::vector<uint32_t> bits;
    for (float f : values)
        bits.push_back(Bits(f));
    return bits;
}

}  // namespace comptest
