// The block path against libsndfile doing the same job and against the
// machine's floors, on long speech files: file input of 20 ms blocks at
// 8000 Hz and of 1 s blocks at 11025 Hz, TIMIT input, and file output. Each
// pass over a file is one iteration, and items are blocks, so ns/block is
// 1e9 / items_per_second. bench/block_path_table.py runs these and prints the
// table side by side. ZOQ_BENCH_SECONDS sets the length of the files (60 s
// unless set; the table uses an hour). The libsndfile runs take a last
// argument: 0 removes the mean in a plain loop, as a program of its own would,
// 1 with the component's SIMD kernel, so that the readers compare alone.
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileInputRuns.h"
#include "component/ZOQSession.h"
#include "vector/SampleConverter.h"

namespace {

const size_t kTimitHeaderBytes = 1024;
const size_t kReadChunk = 256 * 1024;
const size_t kWriteChunk = 32 * 1024;

struct PathArgs {
    DWORD dwRate;
    DWORD dwMs;
    int nBlockSamples;
};

PathArgs ArgsOf(const benchmark::State& state)
{
    const DWORD dwRate = static_cast<DWORD>(state.range(0));
    const DWORD dwMs = static_cast<DWORD>(state.range(1));
    return {dwRate, dwMs, static_cast<int>(dwRate * dwMs / 1000)};
}

long FileSeconds()
{
    const char* pszSeconds = std::getenv("ZOQ_BENCH_SECONDS");
    const long nSeconds = pszSeconds != nullptr ? std::atol(pszSeconds) : 0;
    return nSeconds > 0 ? nSeconds : 60;
}

void Put(std::vector<char>& out, uint32_t v, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// The samples of the shipped 8 kHz speech.
const std::vector<char>& ShippedSpeech()
{
    static const std::vector<char> samples = [] {
        const std::string strSource = std::string(ZOQ_SOURCE_DIR) + "/samples/speech-8k.wav";
        std::ifstream in(strSource, std::ios::binary);
        std::vector<char> wave((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (wave.size() <= 44 + 2 * 11025)
            throw std::runtime_error("cannot read " + strSource);
        return std::vector<char>(wave.begin() + 44, wave.end());
    }();
    return samples;
}

size_t FileSampleBytes(DWORD dwRate)
{
    return static_cast<size_t>(FileSeconds()) * dwRate * 2;
}

// A header, then the shipped speech tiled to the length asked for (the rate
// only labels the samples), written in one piece; made once and kept between
// runs. The names differ from those of the files that were grown in pieces
// before, so that none of those is taken for one of these.
std::string WriteOnce(const std::string& strName, const std::vector<char>& header, DWORD dwRate)
{
    const std::string strPath =
        (zoqbench::AudioFolder() / ("speech-" + std::to_string(FileSeconds()) + "s-" + strName)).string();
    const size_t nBytes = FileSampleBytes(dwRate);
    if (std::filesystem::exists(strPath) && std::filesystem::file_size(strPath) == header.size() + nBytes)
        return strPath;
    std::vector<char> file(header);
    file.reserve(header.size() + nBytes);
    const std::vector<char>& speech = ShippedSpeech();
    for (size_t nDone = 0; nDone < nBytes;) {
        const size_t nPart = std::min(speech.size(), nBytes - nDone);
        file.insert(file.end(), speech.begin(), speech.begin() + static_cast<std::ptrdiff_t>(nPart));
        nDone += nPart;
    }
    zoqbench::WriteWhole(strPath, file.data(), file.size());
    return strPath;
}

// The header of a mono 16-bit file of nData bytes, with a format of 16
// bytes or, as the component writes it, of 18 (its extension size 0).
std::vector<char> WaveHeader(DWORD dwRate, uint32_t nData, uint32_t nFormatBytes)
{
    std::vector<char> header = {'R', 'I', 'F', 'F'};
    Put(header, 20 + nFormatBytes + nData, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(header, nFormatBytes, 4);
    Put(header, 1, 2);
    Put(header, 1, 2);
    Put(header, dwRate, 4);
    Put(header, dwRate * 2, 4);
    Put(header, 2, 2);
    Put(header, 16, 2);
    if (nFormatBytes == 18)
        Put(header, 0, 2);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    Put(header, nData, 4);
    return header;
}

}  // namespace

std::string zoqbench::SpeechWave(DWORD dwRate)
{
    const uint32_t nData = static_cast<uint32_t>(FileSampleBytes(dwRate));
    return WriteOnce(std::to_string(dwRate) + ".wav", WaveHeader(dwRate, nData, 16), dwRate);
}

// A NIST SPHERE header of 1024 bytes with its fields in TIMIT's order.
std::string zoqbench::SpeechTimit(DWORD dwRate)
{
    std::string strHeader = "NIST_1A\n   1024\ndatabase_id -s5 TIMIT\ndatabase_version -s3 1.0\n"
                            "utterance_id -s8 zoq0_sp1\nchannel_count -i 1\nsample_count -i " +
                            std::to_string(FileSampleBytes(dwRate) / 2) + "\nsample_rate -i " + std::to_string(dwRate) +
                            "\nsample_min -i -32768\nsample_max -i 32767\nsample_n_bytes -i 2\n"
                            "sample_byte_format -s2 01\nsample_sig_bits -i 16\nend_head\n";
    strHeader.resize(kTimitHeaderBytes, ' ');
    return WriteOnce(std::to_string(dwRate) + ".sph", std::vector<char>(strHeader.begin(), strHeader.end()), dwRate);
}

namespace {

using zoqbench::SpeechTimit;
using zoqbench::SpeechWave;

void ReportBlocks(benchmark::State& state, long long nBlocks, int nBlockSamples)
{
    state.SetItemsProcessed(nBlocks);
    state.SetBytesProcessed(nBlocks * nBlockSamples * 2);
}

void ComponentInput(benchmark::State& state, const std::string& strFile)
{
    const PathArgs args = ArgsOf(state);
    ReportBlocks(state, zoqbench::RunComponentFileInput(state, args.dwRate, args.dwMs, strFile), args.nBlockSamples);
}

void BM_PathComponentWave(benchmark::State& state)
{
    ComponentInput(state, SpeechWave(ArgsOf(state).dwRate));
}

void BM_PathComponentTimit(benchmark::State& state)
{
    ComponentInput(state, SpeechTimit(ArgsOf(state).dwRate));
}

// The session's rows many at a time, as zoqain.read fills its array: 256
// blocks a call into rows that are used again, as libsndfile's chunk is.
void BM_PathComponentWaveRows(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    CZOQSession::Settings settings;
    settings.strFile = SpeechWave(args.dwRate);
    settings.dwSampleRate = args.dwRate;
    settings.dwBufferTime = args.dwMs;
    const int kRows = 256;
    std::vector<float> rows(static_cast<size_t>(kRows) * static_cast<size_t>(args.nBlockSamples));
    long long nBlocks = 0;
    for (auto _ : state) {
        try {
            CZOQSession session(settings);
            for (int nCame = kRows; nCame == kRows;) {
                nCame = session.NextRowsInto(rows.data(), kRows);
                benchmark::DoNotOptimize(rows.data());
                nBlocks += nCame;
            }
        } catch (const CZOQSessionError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

zoqbench::MeanRemoval RemovalOf(const benchmark::State& state)
{
    return state.range(2) != 0 ? zoqbench::MeanRemoval::componentKernel : zoqbench::MeanRemoval::plainLoop;
}

void BM_PathSndfileWave(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    ReportBlocks(state,
                 zoqbench::RunSndfileFileInput(state, SpeechWave(args.dwRate), args.nBlockSamples, RemovalOf(state)),
                 args.nBlockSamples);
}

// libsndfile reading 64 Ki frames a call, the blocks cut out of the chunks
// and mean-removed with the component's kernel.
void BM_PathSndfileWaveChunked(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    ReportBlocks(state, zoqbench::RunSndfileChunkedInput(state, SpeechWave(args.dwRate), args.nBlockSamples),
                 args.nBlockSamples);
}

// libsndfile opening the SPHERE file once and reading it through: what the
// job costs without the reopening that the TIMIT reader is described with.
void BM_PathSndfileTimitOnce(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    ReportBlocks(state,
                 zoqbench::RunSndfileFileInput(state, SpeechTimit(args.dwRate), args.nBlockSamples, RemovalOf(state)),
                 args.nBlockSamples);
}

// libsndfile holding no file between blocks, as the TIMIT reader does:
// open, seek, read, close for every block.
void BM_PathSndfileTimitReopen(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    const zoqbench::MeanRemoval nRemoval = RemovalOf(state);
    const std::string strFile = SpeechTimit(args.dwRate);
    std::vector<short> samples(static_cast<size_t>(args.nBlockSamples));
    std::vector<float> block(samples.size());
    long long nBlocks = 0;
    for (auto _ : state) {
        for (sf_count_t nFrame = 0;; nFrame += args.nBlockSamples) {
            SF_INFO info = {};
            SNDFILE* pFile = sf_open(strFile.c_str(), SFM_READ, &info);
            if (pFile == nullptr) {
                state.SkipWithError("sf_open failed on the SPHERE file");
                return;
            }
            const sf_count_t nRead = sf_seek(pFile, nFrame, SEEK_SET) == nFrame
                                         ? sf_read_short(pFile, samples.data(), args.nBlockSamples)
                                         : 0;
            sf_close(pFile);
            if (nRead <= 0)
                break;
            std::fill(samples.begin() + nRead, samples.end(), 0);
            zoqbench::MeanRemoved(samples, block, nRemoval);
            ++nBlocks;
        }
    }
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// Floor of file input: the file in 256 KiB read() calls, each block
// converted in the fastest form.
void BM_PathFloorReadConvert(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    const std::string strFile = SpeechWave(args.dwRate);
    const size_t nBlockBytes = static_cast<size_t>(args.nBlockSamples) * 2;
    std::vector<char> chunk(kReadChunk + nBlockBytes);
    std::vector<float> block(static_cast<size_t>(args.nBlockSamples));
    long long nBlocks = 0;
    for (auto _ : state) {
        const int fd = ::open(strFile.c_str(), O_RDONLY);
        size_t nHeld = 0;
        ssize_t nRead;
        while ((nRead = ::read(fd, chunk.data() + nHeld, kReadChunk)) > 0) {
            nHeld += static_cast<size_t>(nRead);
            size_t nAt = 0;
            for (; nAt + nBlockBytes <= nHeld; nAt += nBlockBytes, ++nBlocks) {
                CSampleConverter::ToMeanRemovedFloats(reinterpret_cast<const short*>(chunk.data() + nAt), block.data(),
                                                      args.nBlockSamples);
                benchmark::DoNotOptimize(block.data());
            }
            std::memmove(chunk.data(), chunk.data() + nAt, nHeld - nAt);
            nHeld -= nAt;
        }
        ::close(fd);
    }
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// Floor of TIMIT input: one open, one positional read, one close a block.
void BM_PathFloorOpenPreadClose(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    const std::string strFile = SpeechTimit(args.dwRate);
    const size_t nBlockBytes = static_cast<size_t>(args.nBlockSamples) * 2;
    std::vector<char> buffer(nBlockBytes);
    long long nBlocks = 0;
    for (auto _ : state) {
        for (off_t nAt = kTimitHeaderBytes;; nAt += static_cast<off_t>(nBlockBytes), ++nBlocks) {
            const int fd = ::open(strFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const ssize_t nRead = ::pread(fd, buffer.data(), nBlockBytes, nAt);
            ::close(fd);
            if (nRead < static_cast<ssize_t>(nBlockBytes))
                break;
        }
    }
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// Floors in memory, one block an iteration: conversion in each form, and a
// plain copy of the block's bytes.
void BM_PathFloorConvert(benchmark::State& state)
{
    const CSampleConverter::Form nForm = static_cast<CSampleConverter::Form>(state.range(0));
    const int nSamples = static_cast<int>(state.range(1));
    if (!CSampleConverter::HasForm(nForm)) {
        state.SkipWithError("this processor lacks the form");
        return;
    }
    const std::vector<char>& speech = ShippedSpeech();
    std::vector<float> block(static_cast<size_t>(nSamples));
    for (auto _ : state) {
        CSampleConverter::ToMeanRemovedFloats(reinterpret_cast<const short*>(speech.data()), block.data(), nSamples,
                                              nForm);
        benchmark::DoNotOptimize(block.data());
    }
    ReportBlocks(state, state.iterations(), nSamples);
}

void BM_PathFloorMemcpy(benchmark::State& state)
{
    const int nSamples = static_cast<int>(state.range(0));
    const std::vector<char>& speech = ShippedSpeech();
    std::vector<char> block(static_cast<size_t>(nSamples) * 2);
    for (auto _ : state) {
        std::memcpy(block.data(), speech.data(), block.size());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    ReportBlocks(state, state.iterations(), nSamples);
}

// File output: the program's float blocks, clipped and written. The floats
// are the file's samples scaled past full scale now and then.
std::vector<float> OutputFloats(int nSamples)
{
    const std::vector<char>& speech = ShippedSpeech();
    std::vector<float> values(static_cast<size_t>(nSamples));
    for (int i = 0; i < nSamples; ++i) {
        short nSample;
        std::memcpy(&nSample, speech.data() + 2 * i, 2);
        values[i] = nSample * 1.7f + 0.25f;
    }
    return values;
}

long long OutputBlocks(int nBlockSamples)
{
    return static_cast<long long>(FileSampleBytes(8000) / 2) / nBlockSamples;
}

std::string OutputPath(const char* pszName)
{
    return (zoqbench::AudioFolder() / (std::string("zoqain-path-out-") + pszName)).string();
}

void BM_PathComponentOutput(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    CZOQSession::Settings settings;
    settings.nMode = MODE_FILE_OUTPUT;
    settings.strFile = OutputPath("component.wav");
    settings.dwSampleRate = args.dwRate;
    settings.dwBufferTime = args.dwMs;
    const std::vector<float> values = OutputFloats(args.nBlockSamples);
    const long long nPerPass = OutputBlocks(args.nBlockSamples);
    long long nBlocks = 0;
    for (auto _ : state) {
        try {
            CZOQSession output(settings);
            for (long long n = 0; n < nPerPass; ++n, ++nBlocks)
                output.Write(values.data(), args.nBlockSamples);
            output.Close();
        } catch (const CZOQSessionError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    std::filesystem::remove(settings.strFile);
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// libsndfile writing the blocks: its own float conversion with clipping on
// (last argument 0), or the component's SIMD clip and sf_write_short (1).
void BM_PathSndfileOutput(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    const bool bKernel = RemovalOf(state) == zoqbench::MeanRemoval::componentKernel;
    const std::string strFile = OutputPath(bKernel ? "sndfile-kernel.wav" : "sndfile.wav");
    const std::vector<float> values = OutputFloats(args.nBlockSamples);
    std::vector<short> samples(values.size());
    const long long nPerPass = OutputBlocks(args.nBlockSamples);
    long long nBlocks = 0;
    for (auto _ : state) {
        SF_INFO info = {};
        info.samplerate = static_cast<int>(args.dwRate);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* pFile = sf_open(strFile.c_str(), SFM_WRITE, &info);
        if (pFile == nullptr) {
            state.SkipWithError("sf_open failed");
            break;
        }
        // Sample units in, clipped at full scale, as WriteBuffer takes them.
        sf_command(pFile, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
        sf_command(pFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        for (long long n = 0; n < nPerPass; ++n, ++nBlocks) {
            if (bKernel) {
                CSampleConverter::ToClippedSamples(values.data(), samples.data(), args.nBlockSamples);
                sf_write_short(pFile, samples.data(), args.nBlockSamples);
            } else {
                sf_write_float(pFile, values.data(), args.nBlockSamples);
            }
        }
        sf_close(pFile);
    }
    std::filesystem::remove(strFile);
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// Floor of file output: the file's header, already with its sizes, then each
// block clipped in the fastest form into a 32 KiB buffer that one write()
// empties. The header puts the samples where the component's file has them,
// so that both write the same bytes at the same offsets.
void BM_PathFloorClipWrite(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    const std::string strFile = OutputPath("floor.wav");
    const std::vector<float> values = OutputFloats(args.nBlockSamples);
    const size_t nBlockBytes = static_cast<size_t>(args.nBlockSamples) * 2;
    std::vector<short> buffer((kWriteChunk + nBlockBytes) / 2);
    const long long nPerPass = OutputBlocks(args.nBlockSamples);
    const std::vector<char> header =
        WaveHeader(args.dwRate, static_cast<uint32_t>(nPerPass * static_cast<long long>(nBlockBytes)), 18);
    long long nBlocks = 0;
    for (auto _ : state) {
        const int fd = ::open(strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, header.data(), header.size()));
        size_t nHeld = 0;
        for (long long n = 0; n < nPerPass; ++n, ++nBlocks) {
            CSampleConverter::ToClippedSamples(values.data(), buffer.data() + nHeld / 2, args.nBlockSamples);
            nHeld += nBlockBytes;
            if (nHeld >= kWriteChunk || n + 1 == nPerPass) {
                benchmark::DoNotOptimize(::write(fd, buffer.data(), nHeld));
                nHeld = 0;
            }
        }
        ::close(fd);
    }
    std::filesystem::remove(strFile);
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// What the component's durability costs the kernel: the floor's file with
// the component's saves and nothing of its own. The file grows beside its
// name and takes it at the first block, on the disk (fdatasync, rename, the
// folder's fsync); after that every second of audio, or of time, is one
// write() of the bytes since the last save and one pwrite() of the header
// with both sizes, fdatasync at most once a second; the coarse clock is read
// every block that the count does not already make a save.
long long Tick()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PutSizes(int fd, DWORD dwRate, uint32_t nData)
{
    const std::vector<char> header = WaveHeader(dwRate, nData, 18);
    benchmark::DoNotOptimize(::pwrite(fd, header.data() + 4, header.size() - 4, 4));
}

void PlaceOnDisk(int fd, const std::string& strStaged, const std::string& strFile)
{
    ::fdatasync(fd);
    ::rename(strStaged.c_str(), strFile.c_str());
    const int fdFolder = ::open(zoqbench::AudioFolder().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(fdFolder);
    ::close(fdFolder);
}

void BM_PathFloorClipWriteSaved(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    const std::string strFile = OutputPath("floor-saved.wav");
    const std::string strStaged = OutputPath("floor-saved.wav.new");
    const std::vector<float> values = OutputFloats(args.nBlockSamples);
    const size_t nBlockBytes = static_cast<size_t>(args.nBlockSamples) * 2;
    const size_t nSecondBytes = static_cast<size_t>(args.dwRate) * 2;
    std::vector<short> buffer((nSecondBytes + nBlockBytes) / 2);
    const std::vector<char> header = WaveHeader(args.dwRate, 0, 18);
    const long long nPerPass = OutputBlocks(args.nBlockSamples);
    long long nBlocks = 0;
    for (auto _ : state) {
        const int fd = ::open(strStaged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, header.data(), header.size()));
        uint32_t nData = 0;
        size_t nHeld = 0;
        long long nSaved = Tick(), nSynced = nSaved;
        for (long long n = 0; n < nPerPass; ++n, ++nBlocks) {
            CSampleConverter::ToClippedSamples(values.data(), buffer.data() + nHeld / 2, args.nBlockSamples);
            nHeld += nBlockBytes;
            if (n > 0 && nHeld < nSecondBytes && Tick() - nSaved < 1000)
                continue;
            benchmark::DoNotOptimize(::write(fd, buffer.data(), nHeld));
            nData += static_cast<uint32_t>(nHeld);
            nHeld = 0;
            PutSizes(fd, args.dwRate, nData);
            nSaved = Tick();
            if (nSaved - nSynced >= 1000) {
                ::fdatasync(fd);
                nSynced = nSaved;
            }
            if (n == 0)
                PlaceOnDisk(fd, strStaged, strFile);
        }
        if (nHeld > 0)
            benchmark::DoNotOptimize(::write(fd, buffer.data(), nHeld));
        PutSizes(fd, args.dwRate, nData + static_cast<uint32_t>(nHeld));
        ::close(fd);
    }
    std::filesystem::remove(strFile);
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// libsndfile writing the same blocks clipped with the component's kernel
// into a second's buffer, which one sf_write_short() empties, into a new
// file beside the name. With bSaved, the saves of a recording, as in the
// floor above: the header's sizes after each piece (SFC_UPDATE_HEADER_NOW),
// the file on the disk at its first block and fdatasync at most once a
// second. Without, the file output as the session makes it: saved nowhere
// on the way, put on the disk and in place at its close.
void SndfileOutputInSeconds(benchmark::State& state, const char* pszName, bool bSaved)
{
    const PathArgs args = ArgsOf(state);
    const std::string strFile = OutputPath(pszName);
    const std::string strStaged = strFile + ".new";
    const std::vector<float> values = OutputFloats(args.nBlockSamples);
    const size_t nSecondSamples = args.dwRate;
    std::vector<short> buffer(nSecondSamples + static_cast<size_t>(args.nBlockSamples));
    const long long nPerPass = OutputBlocks(args.nBlockSamples);
    long long nBlocks = 0;
    for (auto _ : state) {
        const int fd = ::open(strStaged.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        SF_INFO info = {};
        info.samplerate = static_cast<int>(args.dwRate);
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* pFile = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
        if (pFile == nullptr) {
            ::close(fd);
            state.SkipWithError("sf_open_fd failed");
            break;
        }
        size_t nHeld = 0;
        long long nSaved = Tick(), nSynced = nSaved;
        for (long long n = 0; n < nPerPass; ++n, ++nBlocks) {
            CSampleConverter::ToClippedSamples(values.data(), buffer.data() + nHeld, args.nBlockSamples);
            nHeld += static_cast<size_t>(args.nBlockSamples);
            if (nHeld < nSecondSamples && (!bSaved || (n > 0 && Tick() - nSaved < 1000)))
                continue;
            sf_write_short(pFile, buffer.data(), static_cast<sf_count_t>(nHeld));
            nHeld = 0;
            if (!bSaved)
                continue;
            sf_command(pFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
            nSaved = Tick();
            if (nSaved - nSynced >= 1000) {
                ::fdatasync(fd);
                nSynced = nSaved;
            }
            if (n == 0)
                PlaceOnDisk(fd, strStaged, strFile);
        }
        if (nHeld > 0)
            sf_write_short(pFile, buffer.data(), static_cast<sf_count_t>(nHeld));
        sf_close(pFile);
        if (!bSaved)
            PlaceOnDisk(fd, strStaged, strFile);
        ::close(fd);
    }
    std::filesystem::remove(strFile);
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

void BM_PathSndfileOutputSaved(benchmark::State& state)
{
    SndfileOutputInSeconds(state, "sndfile-saved.wav", true);
}

// One-second pieces, placed at the close as the session's file output is;
// and the floor of that: the header with its final sizes, the clip into a
// buffer of 512 KiB, as the session's, that one write() empties, so placed.
void BM_PathSndfileOutputWhole(benchmark::State& state)
{
    SndfileOutputInSeconds(state, "sndfile-whole.wav", false);
}

void BM_PathFloorClipWriteWhole(benchmark::State& state)
{
    const PathArgs args = ArgsOf(state);
    const std::string strFile = OutputPath("floor-whole.wav");
    const std::string strStaged = OutputPath("floor-whole.wav.new");
    const std::vector<float> values = OutputFloats(args.nBlockSamples);
    const size_t nBlockBytes = static_cast<size_t>(args.nBlockSamples) * 2;
    const size_t nChunk = 512 * 1024;
    std::vector<short> buffer((nChunk + nBlockBytes) / 2);
    const long long nPerPass = OutputBlocks(args.nBlockSamples);
    const std::vector<char> header =
        WaveHeader(args.dwRate, static_cast<uint32_t>(nPerPass * static_cast<long long>(nBlockBytes)), 18);
    long long nBlocks = 0;
    for (auto _ : state) {
        const int fd = ::open(strStaged.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, header.data(), header.size()));
        size_t nHeld = 0;
        for (long long n = 0; n < nPerPass; ++n, ++nBlocks) {
            CSampleConverter::ToClippedSamples(values.data(), buffer.data() + nHeld / 2, args.nBlockSamples);
            nHeld += nBlockBytes;
            if (nHeld + nBlockBytes > nChunk || n + 1 == nPerPass) {
                benchmark::DoNotOptimize(::write(fd, buffer.data(), nHeld));
                nHeld = 0;
            }
        }
        PlaceOnDisk(fd, strStaged, strFile);
        ::close(fd);
    }
    std::filesystem::remove(strFile);
    ReportBlocks(state, nBlocks, args.nBlockSamples);
}

// One pass over a long file is one iteration: repetitions give the spread.
// Rates count the process's CPU time, system time included, so that a core
// shared with other work does not count that work.
void FilePass(benchmark::internal::Benchmark* pBench)
{
    pBench->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PathComponentWave)->Args({8000, 20})->Args({11025, 1000})->Apply(FilePass);
BENCHMARK(BM_PathComponentWaveRows)->Args({8000, 20})->Args({11025, 1000})->Apply(FilePass);
BENCHMARK(BM_PathSndfileWave)
    ->ArgsProduct({{8000}, {20}, {0, 1}})
    ->ArgsProduct({{11025}, {1000}, {0, 1}})
    ->Apply(FilePass);
BENCHMARK(BM_PathSndfileWaveChunked)->Args({8000, 20})->Args({11025, 1000})->Apply(FilePass);
BENCHMARK(BM_PathFloorReadConvert)->Args({8000, 20})->Args({11025, 1000})->Apply(FilePass);
BENCHMARK(BM_PathComponentTimit)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathSndfileTimitReopen)->ArgsProduct({{8000}, {20}, {0, 1}})->Apply(FilePass);
BENCHMARK(BM_PathSndfileTimitOnce)->ArgsProduct({{8000}, {20}, {0, 1}})->Apply(FilePass);
BENCHMARK(BM_PathFloorOpenPreadClose)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathComponentOutput)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathSndfileOutput)->ArgsProduct({{8000}, {20}, {0, 1}})->Apply(FilePass);
BENCHMARK(BM_PathFloorClipWrite)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathFloorClipWriteSaved)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathSndfileOutputSaved)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathSndfileOutputWhole)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathFloorClipWriteWhole)->Args({8000, 20})->Apply(FilePass);
BENCHMARK(BM_PathFloorConvert)
    ->ArgsProduct({{CSampleConverter::formScalar, CSampleConverter::formSse2, CSampleConverter::formAvx2},
                   {160, 11025}});
BENCHMARK(BM_PathFloorMemcpy)->Arg(160)->Arg(11025);

}  // namespace
