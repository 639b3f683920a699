/*
 * Simulates a sound card in software: input headers are filled from a file, test samples or
 * silence, and output headers go to a WAVE file, to memory or nowhere. Open builds one
 * VirtualStream per direction from the settings and the overrides in the shared Card, then records
 * it in a slot through which the vcard functions reach it. A stream completes its queued headers
 * oldest first, either on its own thread at the chosen pace or, when stepped, inside CompleteNext.
 * Close must run to free the slot and join the thread before the same direction can be opened
 * again.
 */
#include "win/drivers/VirtualWaveDriver.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "win/RiffWave.h"
#include "win/Settings.h"
#include "win/drivers/QueuedStream.h"
#include "win/drivers/VirtualInputFile.h"
#include "win/drivers/VirtualWaveCard.h"

namespace zoq::wave {
namespace {

using Clock = std::chrono::steady_clock;
using vcard::Pace;

// A WAVE file written as the speaker plays; its sizes are completed at the
// end. A 16-byte PCM format, as most writers put it.
class WaveWriter {
public:
    // Covers a stream deleted without Close, as when Open fails; after a Close it finds no handle
    // and does nothing.
    ~WaveWriter() { Finish(); }

    bool Create(const char* pszPath, DWORD dwRate)
    {
        m_hmmio = mmioOpen(const_cast<LPSTR>(pszPath), NULL, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_WRITE);
        if (m_hmmio == NULL)
            return false;
        BYTE format[RIFFWAVE_PCM_FORMAT_BYTES];
        riffWavePcmFormat(format, dwRate, 2);
        return riffWaveCreate(m_hmmio, &m_ckRiff, &m_ckData, format, 16) == MMSYSERR_NOERROR;
    }

    // False when a byte did not reach the file, with the system's cause; each
    // block goes to the file at once, so that a full disk is told as it fills.
    bool Write(const void* pData, size_t nBytes, std::string& strCause)
    {
        // No output file was asked for: the sound is dropped and counts as written.
        if (m_hmmio == NULL)
            return true;
        const LONG lBytes = static_cast<LONG>(nBytes);
        if (mmioWrite(m_hmmio, static_cast<const char*>(pData), lBytes) == lBytes &&
            mmioFlush(m_hmmio, 0) == MMSYSERR_NOERROR)
            return true;
        const int nError = mmioGetLastError();
        // A short write may leave no system error behind; EIO then gives the message a cause.
        strCause = std::strerror(nError != 0 ? nError : EIO);
        return false;
    }

    void Finish()
    {
        if (m_hmmio == NULL)
            return;
        // The data chunk lies inside the RIFF chunk, so it is ascended first: the outer size has
        // to cover the finished inner one.
        mmioAscend(m_hmmio, &m_ckData, 0);
        mmioAscend(m_hmmio, &m_ckRiff, 0);
        mmioClose(m_hmmio, 0);
        m_hmmio = NULL;
    }

private:
    HMMIO m_hmmio = NULL;
    MMCKINFO m_ckRiff = {};
    MMCKINFO m_ckData = {};
};

class VirtualStream;

// What the card is told by the environment and by the tests. Lock order:
// card, then a stream, then the kept output.
struct Card {
    // Guards the fields from here to strLastError; outputLock guards the rest.
    std::mutex lock;
    std::optional<Pace> pace;
    // A set but empty vector still overrides the input file, and then records silence.
    std::optional<std::vector<int16_t>> input;
    bool bNoDevices = false;
    bool bFailed = false;
    // The open stream of each direction, input at 0 and output at 1. Open fills a slot and Close
    // clears it, both under lock, so whoever holds lock may use the pointer.
    VirtualStream* pStreams[2] = {nullptr, nullptr};
    std::string strLastError;

    // Separate from lock because Play needs it while holding its stream's lock. Taking the card's
    // lock there could deadlock with CompleteNext or FailForGood, which hold the card and wait for
    // the stream.
    std::mutex outputLock;
    bool bKeepOutput = false;
    std::vector<int16_t> output;
    // Why the speaker's file could not be written; set by the device's thread.
    std::string strWriteError;
};

// Never destroyed, like the devices that use it (see WaveApi.cpp).
Card& TheCard()
{
    static auto* pCard = new Card;
    return *pCard;
}

// CompleteNext and QueuedBuffers index pStreams with the same 0 and 1 directly, so the two must
// agree.
int Slot(Direction direction)
{
    return direction == Direction::In ? 0 : 1;
}

class VirtualStream : public QueuedStream {
public:
    VirtualStream(const StreamTarget& target, Pace pace, std::vector<int16_t> source,
                  std::unique_ptr<VirtualInputFile> pInputFile)
        : QueuedStream(target), m_pace(pace), m_source(std::move(source)), m_pInputFile(std::move(pInputFile))
    {
    }

    bool CreateOutputFile(const char* pszPath)
    {
        m_strOutputPath = pszPath;
        return m_writer.Create(pszPath, m_target.dwSampleRate);
    }

    // Kept out of the constructor so that Open can still delete a stream whose output file could
    // not be created, with no thread to join. A stepped stream never gets a thread.
    void Run()
    {
        if (m_pace != Pace::Stepped)
            m_worker = std::thread(&VirtualStream::Work, this);
    }

    // Queued headers stay queued. The thread needs no wake-up: when the current block's time is
    // over it checks again, and an input still stopped completes nothing. Output does not look at
    // m_bStarted, so it plays on.
    MMRESULT Stop() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStarted = false;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStarted = false;
        GiveBackAllLocked();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Close() override
    {
        {
            // The slot goes first, so that no test call can reach the stream while it shuts down.
            // The card's lock is released before the stream's is taken, and neither is held during
            // the join, since the thread needs m_lock to finish.
            std::lock_guard<std::mutex> guard(TheCard().lock);
            TheCard().pStreams[Slot(m_target.direction)] = nullptr;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bClosing = true;
            Wake();
        }
        if (m_worker.joinable())
            m_worker.join();
        // Only after the join, when the thread can no longer write.
        m_writer.Finish();
        return MMSYSERR_NOERROR;
    }

    bool CompleteNext()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!ReadyLocked())
            return false;
        CompleteFrontLocked();
        return true;
    }

    int Queued() { return m_nQueued.load(std::memory_order_acquire); }

    // Called with the card's lock held. The failure is permanent for this stream: ReadyLocked
    // stays false, and its thread sleeps until Close.
    void Fail()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bFailed = true;
        m_bStarted = false;
        GiveBackAllLocked();
        Wake();
    }

private:
    void Wake() override { m_wake.notify_all(); }

    // Output runs as soon as something is queued; input also needs Start. The caller holds m_lock.
    bool ReadyLocked() const
    {
        return !m_bFailed && !m_pending.Empty() && (m_target.direction == Direction::Out || m_bStarted);
    }

    void GiveBackAllLocked()
    {
        while (WAVEHDR* pwh = m_pending.Pop())
            Complete(pwh);
    }

    Clock::duration BlockTime(const WAVEHDR* pwh) const
    {
        // Widened before multiplying, since 32 bits would overflow from 4295 samples on. For
        // example, 8000 bytes at 8000 Hz are 4000 samples, which gives 500000 microseconds.
        auto nMicros = static_cast<int64_t>(pwh->dwBufferLength / 2) * 1000000 / m_target.dwSampleRate;
        return std::chrono::microseconds(nMicros);
    }

    // The queue must not be empty. A header whose write failed still goes back to the program,
    // followed by all the others, because Play marks the stream as failed.
    void CompleteFrontLocked()
    {
        WAVEHDR* pwh = m_pending.Pop();
        if (m_target.direction == Direction::In)
            Record(pwh);
        else
            Play(pwh);
        Complete(pwh);
        if (m_bFailed)
            GiveBackAllLocked();
    }

    void Record(WAVEHDR* pwh)
    {
        auto* pOut = reinterpret_cast<uint8_t*>(pwh->lpData);
        DWORD nSamples = pwh->dwBufferLength / 2;
        if (m_pInputFile != nullptr) {
            m_pInputFile->Read(reinterpret_cast<int16_t*>(pOut), nSamples);
            // An odd last byte holds no sample, but it is counted in dwBytesRecorded, so it is
            // zeroed.
            if (pwh->dwBufferLength & 1)
                pOut[pwh->dwBufferLength - 1] = 0;
        } else if (m_source.empty()) {
            std::memset(pOut, 0, pwh->dwBufferLength);
        } else {
            // Copies in runs up to the end of the source, then wraps. With 3 source samples,
            // position 2 and room for 4, it copies 1, wraps to 0, copies 3 and ends at position 0
            // again. The position carries over to the next header.
            for (DWORD i = 0; i < nSamples;) {
                size_t nRun = m_source.size() - m_nSourcePos;
                if (nRun > nSamples - i)
                    nRun = nSamples - i;
                std::memcpy(pOut + 2 * static_cast<size_t>(i), &m_source[m_nSourcePos], 2 * nRun);
                i += static_cast<DWORD>(nRun);
                m_nSourcePos = (m_nSourcePos + nRun) % m_source.size();
            }
            if (pwh->dwBufferLength & 1)
                pOut[pwh->dwBufferLength - 1] = 0;
        }
        pwh->dwBytesRecorded = pwh->dwBufferLength;
    }

    void Play(const WAVEHDR* pwh)
    {
        DWORD nBytes = pwh->dwBufferLength & ~1u;
        std::string strCause;
        // Written before outputLock is taken, so that a slow disk does not hold up OutputSamples.
        const bool bWritten = m_writer.Write(pwh->lpData, nBytes, strCause);
        Card& card = TheCard();
        std::lock_guard<std::mutex> guard(card.outputLock);
        // A speaker whose file fills up has failed for good, as a card would.
        if (!bWritten) {
            card.strWriteError = "virtual card: cannot write output file " + m_strOutputPath + ": " + strCause;
            // Only this stream fails, not the card: once it is closed, the output can be opened
            // again.
            m_bFailed = true;
            m_bStarted = false;
        }
        // Kept even when the file write failed.
        if (card.bKeepOutput) {
            size_t nOld = card.output.size();
            card.output.resize(nOld + nBytes / 2);
            std::memcpy(&card.output[nOld], pwh->lpData, nBytes);
        }
    }

    // Holds m_lock except while waiting, so Add, Stop and Reset get in only during the waits.
    void Work()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        auto interrupted = [this] { return m_bClosing || !ReadyLocked(); };
        while (!m_bClosing) {
            if (!ReadyLocked()) {
                m_wake.wait(lock, [this] { return m_bClosing || ReadyLocked(); });
                continue;
            }
            if (m_pace == Pace::Fast) {
                CompleteFrontLocked();
                continue;
            }
            // Real time: blocks follow each other on the card's own clock,
            // which restarts whenever the queue has run dry.
            Clock::time_point due = Clock::now() + BlockTime(m_pending.Front());
            // False means that the block's time passed with the stream still ready, so the block
            // is complete. True means closing, or nothing left to run, and the outer loop decides.
            while (!m_wake.wait_until(lock, due, interrupted)) {
                CompleteFrontLocked();
                if (!ReadyLocked())
                    break;
                // Counted from the last due time, not from now, so late wake-ups do not add up:
                // with 20 ms blocks, waking at 23 ms still leaves the next one due at 40, not 43.
                due += BlockTime(m_pending.Front());
            }
        }
    }

    const Pace m_pace;
    const std::vector<int16_t> m_source;
    size_t m_nSourcePos = 0;
    // ZOQAIN_VIRTUAL_INPUT, read as it plays.
    const std::unique_ptr<VirtualInputFile> m_pInputFile;
    WaveWriter m_writer;
    std::string m_strOutputPath;

    std::condition_variable m_wake;
};

// FALSE, with the reason, for a pace that is neither realtime nor fast.
bool PaceSetting(const Card& card, Pace& pace, std::string& strWhy)
{
    // A test's choice wins over the setting, and is the only way to the stepped pace.
    if (card.pace) {
        pace = *card.pace;
        return true;
    }
    const char* psz = ZoqGetSetting(ZOQ_SETTING_VIRTUAL_PACE);
    pace = std::strcmp(psz, "fast") == 0 ? Pace::Fast : Pace::Realtime;
    if (std::strcmp(psz, "fast") == 0 || std::strcmp(psz, "realtime") == 0)
        return true;
    strWhy = std::string("virtual card: unknown pace '") + psz + "' in ZOQAIN_VIRTUAL_PACE; it takes realtime or fast";
    return false;
}

}  // namespace

UINT CVirtualWaveDriver::GetNumDevs(Direction)
{
    Card& card = TheCard();
    std::lock_guard<std::mutex> guard(card.lock);
    return card.bNoDevices || card.bFailed ? 0 : 1;
}

MMRESULT CVirtualWaveDriver::Open(const StreamTarget& target, Stream** ppStream)
{
    Card& card = TheCard();
    std::unique_lock<std::mutex> lock(card.lock);
    if (card.bNoDevices || card.bFailed)
        return MMSYSERR_NODRIVER;
    // A reference, so that the assignment near the end fills the slot itself. Every failure before
    // that leaves the direction free.
    VirtualStream*& pSlot = card.pStreams[Slot(target.direction)];
    if (pSlot != nullptr)
        return MMSYSERR_ALLOCATED;

    Pace pace = Pace::Realtime;
    if (!PaceSetting(card, pace, card.strLastError))
        return MMSYSERR_ERROR;
    std::vector<int16_t> source;
    std::unique_ptr<VirtualInputFile> pInputFile;
    if (target.direction == Direction::In) {
        const char* pszInput = ZoqGetSetting(ZOQ_SETTING_VIRTUAL_INPUT);
        if (card.input) {
            source = *card.input;
        } else if (pszInput != nullptr) {
            pInputFile = std::make_unique<VirtualInputFile>();
            if (!pInputFile->Open(pszInput, target.dwSampleRate, card.strLastError))
                return MMSYSERR_ERROR;
        }
    }
    auto* pStream = new VirtualStream(target, pace, std::move(source), std::move(pInputFile));
    const char* pszOutput = ZoqGetSetting(ZOQ_SETTING_VIRTUAL_OUTPUT);
    if (target.direction == Direction::Out && pszOutput != nullptr && !pStream->CreateOutputFile(pszOutput)) {
        card.strLastError = std::string("virtual card: cannot create output file ") + pszOutput;
        delete pStream;
        return MMSYSERR_ERROR;
    }
    if (target.direction == Direction::Out) {
        // Taken inside the card's lock, as the lock order demands. An earlier speaker's write
        // error would otherwise hide newer errors in LastError.
        std::lock_guard<std::mutex> outputGuard(card.outputLock);
        card.strWriteError.clear();
    }
    pSlot = pStream;
    pStream->Run();
    *ppStream = pStream;
    return MMSYSERR_NOERROR;
}

std::string CVirtualWaveDriver::DeviceName()
{
    return "virtual";
}

void CVirtualWaveDriver::GetStats(ZoqWaveStats* pStats)
{
    *pStats = ZoqWaveStats{0, 0};
}

void CVirtualWaveDriver::ResetStats() {}

std::string CVirtualWaveDriver::LastError()
{
    Card& card = TheCard();
    std::lock_guard<std::mutex> guard(card.lock);
    std::lock_guard<std::mutex> outputGuard(card.outputLock);
    return card.strWriteError.empty() ? card.strLastError : card.strWriteError;
}

Driver& VirtualWaveDriver()
{
    static CVirtualWaveDriver driver;
    return driver;
}

}  // namespace zoq::wave

namespace zoq::vcard {

using wave::TheCard;

// A stream that has failed stays failed and keeps its slot; it must be closed before its direction
// can be opened again.
void ResetCard()
{
    wave::Card& card = TheCard();
    {
        std::lock_guard<std::mutex> guard(card.lock);
        card.pace.reset();
        card.input.reset();
        card.bNoDevices = false;
        card.bFailed = false;
        card.strLastError.clear();
    }
    std::lock_guard<std::mutex> guard(card.outputLock);
    card.bKeepOutput = false;
    card.output.clear();
    card.strWriteError.clear();
}

void SetPace(Pace pace)
{
    std::lock_guard<std::mutex> guard(TheCard().lock);
    TheCard().pace = pace;
}

void SetInputSamples(const std::vector<int16_t>& samples)
{
    std::lock_guard<std::mutex> guard(TheCard().lock);
    TheCard().input = samples;
}

void KeepOutput(bool bKeep)
{
    std::lock_guard<std::mutex> guard(TheCard().outputLock);
    TheCard().bKeepOutput = bKeep;
}

std::vector<int16_t> OutputSamples()
{
    std::lock_guard<std::mutex> guard(TheCard().outputLock);
    return TheCard().output;
}

void SetNoDevices(bool bNone)
{
    std::lock_guard<std::mutex> guard(TheCard().lock);
    TheCard().bNoDevices = bNone;
}

bool CompleteNext(bool bInput)
{
    // Held for the whole call, so that Close cannot get past clearing the slot while the stream is
    // in use.
    std::lock_guard<std::mutex> guard(TheCard().lock);
    wave::VirtualStream* pStream = TheCard().pStreams[bInput ? 0 : 1];
    return pStream != nullptr && pStream->CompleteNext();
}

int QueuedBuffers(bool bInput)
{
    std::lock_guard<std::mutex> guard(TheCard().lock);
    wave::VirtualStream* pStream = TheCard().pStreams[bInput ? 0 : 1];
    return pStream == nullptr ? 0 : pStream->Queued();
}

void FailForGood()
{
    wave::Card& card = TheCard();
    std::lock_guard<std::mutex> guard(card.lock);
    // Set under the same lock that Open takes, so no new stream can slip in between this and the
    // loop.
    card.bFailed = true;
    card.strLastError = "virtual card: the device failed for good";
    for (wave::VirtualStream* pStream : card.pStreams) {
        if (pStream != nullptr)
            pStream->Fail();
    }
}

}  // namespace zoq::vcard
