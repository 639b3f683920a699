#include "support/TestSupport.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "win/WindowSystem.h"

namespace zoqtest {

TempDir::TempDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("zoqtest-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* fourcc)
{
    out.insert(out.end(), fourcc, fourcc + 4);
}

std::vector<uint8_t> MakeFormat(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bitsPerSample,
                                size_t size)
{
    std::vector<uint8_t> fmt;
    PutU16(fmt, 1);
    PutU16(fmt, channels);
    PutU32(fmt, rate);
    PutU32(fmt, rate * blockAlign);
    PutU16(fmt, blockAlign);
    PutU16(fmt, bitsPerSample);
    fmt.resize(size, 0);
    return fmt;
}

std::vector<uint8_t> MakeWave(uint32_t rate, uint16_t channels, uint16_t bitsPerSample,
                              const std::vector<uint8_t>& data, uint32_t fmtSize)
{
    const uint16_t blockAlign = static_cast<uint16_t>(channels * ((bitsPerSample + 7) / 8));
    const std::vector<uint8_t> fmt = MakeFormat(channels, rate, blockAlign, bitsPerSample, fmtSize);

    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    const uint32_t dataPadded = static_cast<uint32_t>(data.size() + (data.size() & 1));
    PutU32(out, 4 + 8 + fmtSize + (fmtSize & 1) + 8 + dataPadded);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, fmtSize);
    out.insert(out.end(), fmt.begin(), fmt.end());
    if (fmtSize & 1)
        out.push_back(0);
    PutTag(out, "data");
    PutU32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1)
        out.push_back(0);
    return out;
}

std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples)
        PutU16(out, static_cast<uint16_t>(s));
    return out;
}

std::vector<uint8_t> MakeWave16(uint32_t rate, const std::vector<int16_t>& samples, uint16_t channels)
{
    return MakeWave(rate, channels, 16, SampleBytes(samples));
}

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG msg;
        if (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace zoqtest
