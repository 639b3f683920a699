// An hour of 16 kHz speech through the component's file input, shorten-
// compressed as the LDC corpora after TIMIT ship it (decoded as it is read)
// against the same hour as an uncompressed TIMIT file, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileInputRuns.h"
#include "support/ShortenEncoder.h"

namespace {

// Rate, block length and duration fix the workload: 3600 s at 16000 Hz is 57,600,000 samples, and
// at 320 samples a block that is 180,000 blocks a pass.
const DWORD kRate = 16000;
const DWORD kBlockMs = 20;
const size_t kHourSamples = 3600 * kRate;

// Repeats the samples of one short recording end to end until the hour is full.
std::vector<int16_t> SpeechHour()
{
    const std::string strSource = std::string(ZOQ_SOURCE_DIR) + "/samples/speech-16k.sph";
    std::ifstream in(strSource, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that does not open leaves the vector empty, so this one check catches it as well as a
    // file with nothing after its 1024-byte header.
    if (bytes.size() <= 1024)
        throw std::runtime_error("cannot read " + strSource);
    // The division drops an odd last byte.
    std::vector<int16_t> speech((bytes.size() - 1024) / 2);
    std::memcpy(speech.data(), bytes.data() + 1024, 2 * speech.size());
    std::vector<int16_t> hour(kHourSamples);
    for (size_t i = 0; i < hour.size(); ++i)
        hour[i] = speech[i % speech.size()];
    return hour;
}

struct HourFiles {
    std::string strShorten;
    std::string strPcm;
    size_t nShortenBytes = 0;
};

// Both files once per run, in the bench's folder (bench/block_path_table.py
// decodes the shorten one with ffmpeg beside zoqain): the shorten one with the tests' encoder (one
// predictor, DIFF2, as shorten's default), the other the same header
// without sample_coding and the raw samples.
const HourFiles& Hour()
{
    static const HourFiles files = [] {
        const std::vector<int16_t> hour = SpeechHour();
        zoqtest::ShortenOptions options;
        options.commands = {zoqtest::kShortenDiff2};
        const std::vector<uint8_t> shorten = zoqtest::ShortenSphere(kRate, hour, options);
        const std::string strCoding = "sample_coding -s26 pcm,embedded-shorten-v2.00\n";
        std::string strHeader(shorten.begin(), shorten.begin() + 1024);
        strHeader.replace(strHeader.find(strCoding), strCoding.size(), "");
        strHeader.resize(1024, ' ');
        std::vector<uint8_t> pcm(strHeader.begin(), strHeader.end());
        const auto* pBytes = reinterpret_cast<const uint8_t*>(hour.data());
        pcm.insert(pcm.end(), pBytes, pBytes + 2 * hour.size());
        const std::filesystem::path dir = zoqbench::AudioFolder();
        HourFiles out;
        out.strShorten = (dir / "shorten-hour-16000.wv1").string();
        out.strPcm = (dir / "shorten-hour-16000.sph").string();
        out.nShortenBytes = shorten.size();
        zoqbench::WriteWhole(out.strShorten, shorten.data(), shorten.size());
        zoqbench::WriteWhole(out.strPcm, pcm.data(), pcm.size());
        return out;
    }();
    return files;
}

void Report(benchmark::State& state, long long nBlocks)
{
    state.SetItemsProcessed(nBlocks);
    // Seconds of audio handled per second of run time: 180,000 blocks of 20 ms count as 3600 s,
    // which kIsRate divides by the elapsed time.
    state.counters["audio_s/s"] =
        benchmark::Counter(static_cast<double>(nBlocks) * kBlockMs / 1000.0, benchmark::Counter::kIsRate);
}

void BM_ShortenHourDecoded(benchmark::State& state)
{
    // Fetched before the pass starts its timed loop, so encoding and writing the files are not
    // measured.
    const HourFiles& files = Hour();
    Report(state, zoqbench::RunComponentFileInput(state, kRate, kBlockMs, files.strShorten));
    state.counters["file_MB"] = static_cast<double>(files.nShortenBytes) / 1e6;
}
BENCHMARK(BM_ShortenHourDecoded)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShortenHourUncompressed(benchmark::State& state)
{
    const HourFiles& files = Hour();
    Report(state, zoqbench::RunComponentFileInput(state, kRate, kBlockMs, files.strPcm));
    // Header plus two bytes a sample, in decimal megabytes: about 115.2.
    state.counters["file_MB"] = (1024.0 + 2.0 * kHourSamples) / 1e6;
}
BENCHMARK(BM_ShortenHourUncompressed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
