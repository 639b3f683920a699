/*
 * Gives tests their surroundings: folders and small disks that vanish with their objects, WAVE
 * files built byte by byte, a virtual sound card put back to its defaults, and message loops that
 * run on the test's own thread. The WAVE builders stack up, from single little-endian numbers
 * through the format chunk to a whole file. The card's settings live in the process environment
 * and so outlast the test that made them.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "win/FaultInjection.h"
#include "win/WaveRates.h"
#include "win/drivers/VirtualWaveCard.h"
#include "win/WindowSystem.h"

namespace zoqtest {

TempDir::TempDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("zoqtest-" + std::to_string(rd()));
        // Returns false for a folder that already exists, so a name in use leads to another draw
        // and is never shared.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    // With an error code a failed removal is ignored; the throwing form would end the process from
    // a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

SmallDisk::SmallDisk(unsigned nKiB)
{
    const std::string strOptions = "size=" + std::to_string(nKiB) + "k";
    // Mounting needs root, so other users are turned away before the call. A refused mount also
    // leaves the flag false, and the files then go to the plain folder.
    m_bMounted = geteuid() == 0 && mount("tmpfs", m_dir.Path().c_str(), "tmpfs", 0, strOptions.c_str()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Runs before m_dir is destroyed, so the folder is removed once nothing is mounted on it.
    // MNT_DETACH lets go even while a file there is still open.
    if (m_bMounted)
        umount2(m_dir.Path().c_str(), MNT_DETACH);
}

void SmallDisk::Fill() const
{
    const int fd = open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const std::vector<char> block(4096, 'x');
    // Whole blocks fill the disk quickly, then single bytes take what is left of it. Each loop
    // ends at the first write that fails.
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0)
        close(fd);
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The system lists a folder in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // A file that cannot be opened reads as empty.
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
    // The low half goes first: 16000, which is 0x3E80, becomes 80 3E 00 00.
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* fourcc)
{
    // Takes exactly four characters and no terminator.
    out.insert(out.end(), fourcc, fourcc + 4);
}

std::vector<uint8_t> MakeFormat(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bitsPerSample,
                                size_t size)
{
    std::vector<uint8_t> fmt;
    // Format tag 1 is plain PCM.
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
    // Samples take whole bytes: 12 bits need 2, so a stereo frame is 4 bytes.
    const uint16_t blockAlign = static_cast<uint16_t>(channels * ((bitsPerSample + 7) / 8));
    const std::vector<uint8_t> fmt = MakeFormat(channels, rate, blockAlign, bitsPerSample, fmtSize);

    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    const uint32_t dataPadded = static_cast<uint32_t>(data.size() + (data.size() & 1));
    // Counts everything after this field, pad bytes included. A 16-byte format and 5 data bytes
    // give 4 + 8 + 16 + 8 + 6 = 42, while the data chunk's own size stays 5.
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

void UseVirtualCard()
{
    // Variables are cleared as well as set, since an earlier test in the same process may have
    // left them behind.
    setenv("ZOQAIN_WAVE_DRIVER", "virtual", 1);
    unsetenv("ZOQAIN_VIRTUAL_INPUT");
    unsetenv("ZOQAIN_VIRTUAL_OUTPUT");
    unsetenv("ZOQAIN_VIRTUAL_PACE");
    unsetenv("ZOQAIN_WAVE_RATES");
    ZoqSetDefaultWaveRates(nullptr, 0);
    zoq::vcard::ResetCard();
    zoq::fault::Reset();
}

void PumpMessages()
{
    MSG msg;
    // Stops as soon as the queue is empty and does not wait; messages posted by a handler
    // meanwhile are dispatched too.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// The watch takes every event, reads and closes too, since the system tells
// two like events in a row as one.
int OpensDuring(const std::string& path, const std::function<void()>& run)
{
    // Non-blocking, so that the read loop below ends when the queue is drained instead of waiting
    // for more.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, path.c_str(), IN_ALL_EVENTS) < 0) {
        ADD_FAILURE() << "no watch on " << path;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // The events queue up in the kernel while this runs and are counted afterwards.
    run();
    int nOpens = 0;
    alignas(struct inotify_event) char events[4096];
    for (ssize_t n; (n = read(fd, events, sizeof events)) > 0;) {
        for (const char* p = events; p < events + n;) {
            const auto* pEvent = reinterpret_cast<const struct inotify_event*>(p);
            nOpens += (pEvent->mask & IN_OPEN) != 0;
            // Records vary in length: a fixed head, then len bytes of name.
            p += sizeof(struct inotify_event) + pEvent->len;
        }
    }
    close(fd);
    return nOpens;
}

bool PumpUntil(const std::function<bool()>& cond, int nTimeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!cond()) {
        // Checked after cond, so a condition that holds by then counts even past the deadline. At
        // most one message is dispatched between two checks.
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
