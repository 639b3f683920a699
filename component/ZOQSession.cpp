// The session: the component as a hidden child of a window of the session's
// own, its notices turned into state that Next and Close wait on while they
// pump the thread's messages.
#include "component/ZOQSession.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "afx/MemoryException.h"
#include "component/SessionClaims.h"
#include "files/ReadPolicy.h"
#include "files/TimitFile.h"
#include "files/WaveFile.h"
#include "vector/FVMException.h"
#include "vector/SampleConverter.h"
#include "win/Mmio.h"
#include "win/WaveRates.h"
#include "win/WindowSystem.h"

namespace {

const UINT kNotifyMsg = WM_USER + 100;
// Posted by a destructor on another thread: the opening thread closes.
const UINT kReleaseMsg = WM_USER + 101;
const UINT_PTR kWatchTimer = 1;
const UINT kWatchMilliseconds = 50;
// Watch ticks (or, in file modes, messages) to wait for a start or a stop.
const int kPatience = 100;

const char kOtherThread[] = "the session belongs to the thread that opened it";
const char kOtherProcess[] = "the session belongs to the process that opened it, not to a child of it";
const char kClosed[] = "the session is closed";
const char kCardEnded[] = "the sound card ended the run by itself";
const char kCardSilent[] = "the sound card did not start";
// The component's texts for its file output, which the session's own writer does.
const char kOpenWriteFailed[] = "CZOQAudioInput::Start(): m_WaveFile.OpenWrite() failed.";
const char kWriteFailed[] = "CZOQAudioInput::WriteBuffer(): m_WaveFile.WriteDataBytes() failed.";
const char kCloseLostData[] = "CZOQAudioInput::Close(): m_WaveFile.Close() failed.";

bool IsDeviceMode(UINT nMode)
{
    return nMode == MODE_WAVE_INPUT || nMode == MODE_FILE_PLAYBACK || nMode == MODE_WAVE_INPUT_RECORD;
}

bool ReadsFile(UINT nMode)
{
    return nMode == MODE_FILE_INPUT || nMode == MODE_FILE_PLAYBACK;
}

bool WritesFile(UINT nMode)
{
    return nMode == MODE_FILE_OUTPUT || nMode == MODE_WAVE_INPUT_RECORD;
}

// While a session opens the card, its thread takes the wide set of rates that
// zoqain and Python take, unless the user or the program chose another.
class CSessionWaveRates {
public:
    CSessionWaveRates() : m_bBefore(ZoqUseSessionWaveRates(TRUE)) {}
    ~CSessionWaveRates() { ZoqUseSessionWaveRates(m_bBefore); }
    CSessionWaveRates(const CSessionWaveRates&) = delete;
    CSessionWaveRates& operator=(const CSessionWaveRates&) = delete;

private:
    const BOOL m_bBefore;
};

// What holds the card, as a second session is told.
std::string CardHolder(UINT nMode, const std::string& strFile)
{
    switch (nMode) {
    case MODE_FILE_PLAYBACK: return "the playback of " + strFile;
    case MODE_WAVE_INPUT_RECORD: return "the recording into " + strFile;
    default: return "live input";
    }
}

CSessionClaims& Claims()
{
    return CSessionClaims::Instance();
}

// A thread that has ended takes no post: its queue is closed.
bool ThreadEnded(DWORD dwThread)
{
    return !PostThreadMessageA(dwThread, WM_NULL, 0, 0);
}

std::string Text(const CString& str)
{
    return std::string(static_cast<LPCTSTR>(str));
}

// A file to read that cannot be opened or read as WAVE or TIMIT: the
// system's cause and error number.
CZOQSessionError InputError(const std::string& strFile, const std::string& strComponentText)
{
    const CString strPath(strFile.c_str());
    return CZOQSessionError(strFile, Text(CReadPolicy::InputCause(strPath)), strComponentText,
                            CZOQSessionError::CannotOpen, CReadPolicy::InputError(strPath));
}

std::string BlockText(DWORD dwBufferTime, DWORD dwSampleRate)
{
    char szText[96];
    std::snprintf(szText, sizeof szText, "a block of %u ms at %u Hz", static_cast<unsigned>(dwBufferTime),
                  static_cast<unsigned>(dwSampleRate));
    return szText;
}

// The session's own component, reading and recording through the session's
// own readers: it asks for the next file block by calling the component's
// handling of the request, the one step of the block path that needs
// neither the queue nor a window procedure. Its block notice goes to the
// session alone; when the thread's queue holds nothing, the notice posted
// would be the next message taken, so the block is handed over at once
// instead: the vector, or NULL when the notice (or the run's end) was posted.
//
// Small blocks are converted ahead: when Next asks for one and the reader's
// buffer holds more whole blocks, all of them (as many as the slots hold)
// are converted in one go, each with its own mean, and the next calls hand
// them out one at a time. Only what the buffer already holds is taken, so the
// file is read when and as it would be; blocks taken ahead and not handed
// out go with the run. While a test's faults are armed the blocks not yet
// handed out go back to the reader, which gives each again as a read of its own.
class CSessionComponent : public CZOQAudioInput {
public:
    using CZOQAudioInput::CZOQAudioInput;
    // At most this many slots, and no more of them than this many bytes fill:
    // the slots stay in the cache; blocks larger than half of it are not taken ahead.
    static constexpr int kMaxAhead = 32;
    static constexpr size_t kAheadBytes = 16384;

    // Made once, as the run opens: the slots for blocks taken ahead.
    void PrepareAhead(int nBlockSamples)
    {
        const size_t nSlots = kAheadBytes / (sizeof(float) * static_cast<size_t>(nBlockSamples));
        m_nSlots = static_cast<int>(std::min<size_t>(nSlots, kMaxAhead));
        if (m_nSlots < 2) {
            m_nSlots = 0;
            return;
        }
        m_slots.reset(new CFloatVector[static_cast<size_t>(m_nSlots)]);
        for (int i = 0; i < m_nSlots; ++i) {
            m_slots[static_cast<size_t>(i)].SetSize(nBlockSamples, 1);
            m_slotValues[i] = m_slots[static_cast<size_t>(i)].GetData();
        }
    }
    // bAhead: the block may come out of blocks converted ahead now.
    const CFloatVector* NextFileBlock(bool bAhead)
    {
        if (m_nMode != MODE_FILE_INPUT || !m_bRunning)
            return nullptr;
        const CFloatVector* pBlock = TakeAhead(bAhead);
        if (pBlock == nullptr) {
            if (!ReadFileBlock())
                return nullptr;
            pBlock = &m_DataVector;
        }
        if (ZoqOwnQueueEmpty())
            return pBlock;
        NotifyCallingProgram(NOTIFY_DATA, reinterpret_cast<LPARAM>(pBlock), FALSE);
        return nullptr;
    }
    int ValidSamples() const { return m_nValidBytes / 2; }
    // The next block converted ahead, for a session that would have it
    // handed over at once; NULL when none is (or the faults armed want it read again).
    const float* TakeAheadAtOnce()
    {
        if (m_nLeft == 0 || !m_bRunning || !mmioTakenAheadStands())
            return nullptr;
        --m_nLeft;
        return m_slotValues[m_nNext++];
    }
    // The next file blocks straight into nMax rows of BlockSamples floats
    // from pRows, for a session that would have each handed over at once:
    // how many, every whole block the reader's buffer holds at most; 0 when
    // the run ended instead (its notice posted). A block already converted
    // ahead is copied, alone.
    int NextFileBlocksInto(float* pRows, int nMax)
    {
        if (m_nMode != MODE_FILE_INPUT || !m_bRunning)
            return 0;
        const size_t nSamples = static_cast<size_t>(m_DataVector.GetSize());
        if (const CFloatVector* pBlock = TakeAhead(false)) {
            std::memcpy(pRows, pBlock->GetData(), sizeof(float) * nSamples);
            return 1;
        }
        if (mmioTakenAheadStands()) {
            float* rows[kMaxAhead];
            const int nRows = std::min(nMax, kMaxAhead);
            for (int i = 0; i < nRows; ++i)
                rows[i] = pRows + static_cast<size_t>(i) * nSamples;
            if (const int nTaken = ConvertAheadInPlace(rows, nRows))
                return nTaken;
        }
        return ReadFileBlockInto(pRows) ? 1 : 0;
    }

private:
    // The next block converted ahead; with bFill, when none is left, the
    // blocks the reader's buffer holds converted now. NULL: none.
    const CFloatVector* TakeAhead(bool bFill)
    {
        if (m_nLeft > 0) {
            if (__builtin_expect(mmioTakenAheadStands(), 1)) {
                --m_nLeft;
                return &m_slots[static_cast<size_t>(m_nNext++)];
            }
            GiveBackAhead(m_nLeft);
            m_nLeft = 0;
            return nullptr;
        }
        if (!bFill || m_nSlots == 0 || !mmioTakenAheadStands())
            return nullptr;
        const int nTaken = ConvertAheadInPlace(m_slotValues, m_nSlots);
        if (nTaken == 0)
            return nullptr;
        m_nLeft = nTaken - 1;
        m_nNext = 1;
        return &m_slots[0];
    }

    std::unique_ptr<CFloatVector[]> m_slots;
    float* m_slotValues[kMaxAhead] = {};
    int m_nSlots = 0;
    int m_nNext = 0;  // the slot handed out next
    int m_nLeft = 0;  // the blocks converted ahead not yet handed out
};

}  // namespace

// The session's hidden top-level window and everything the run keeps.
class CZOQSession::CState : public CWnd {
public:
    explicit CState(const Settings& settings);

    // Closes the run's card and files and gives its claims back, on any
    // thread, with the claims' lock held; a state handed over to a thread
    // that has ended is deleted.
    void ReleaseHere();
    // From another thread: a file input run, or any run of a thread that has
    // ended, is ended there and then, unless another thread already did.
    // TRUE when the opening thread has ended: nothing is left for it to do.
    bool ReleaseFromAnotherThread();

    void Open();
    bool Pull(float* pTarget, DWORD dwMaxWait);
    int PullRows(float* pRows, int nRows, DWORD dwMaxWait);
    bool HandsOverAtOnce() const;
    int TakeRowsAtOnce(float* pRow, int nMax);
    bool TakeAheadAtOnce();
    void Write(const float* pValues, int nSamples);
    void Write(const short* pSamples, int nSamples);
    void CheckFileOutputWrite(int nSamples) const;
    void WriteSamples(const short* pSamples, int nSamples);
    void Close();
    // Close for a destructor: nothing is thrown, nothing is reported.
    void CloseQuietly();
    // A run that did not succeed: its file output goes, and the path stays as it was.
    void Abandon();
    void AbandonWriter();
    // TRUE while an exception that came after the open unwinds the stack.
    bool Unwinding() const { return std::uncaught_exceptions() > m_nUncaughtAtOpen; }
    int m_nUncaughtAtOpen = std::uncaught_exceptions();
    void CheckThread() const;
    bool OnOpeningThread() const { return GetCurrentThreadId() == m_dwThread; }
    bool InOpeningProcess() const { return GetCurrentProcessId() == m_dwProcess; }
    // From another thread: the opening thread closes and deletes the state.
    void HandOver();
    // On the opening thread, before its next session: a run handed over to
    // it is closed and deleted now rather than at its next pump.
    void CloseHandedOver();

    Settings m_settings;
    ZOQFILEFACTS m_facts = {};
    std::string m_strWarning;  // the read policy's shortfall of the file read
    int m_nBlockSamples = 0;
    // Where the run is. Each phase follows the one before; one may be
    // skipped (a run that ends by itself was never stopping).
    enum class Phase {
        Opening,  // Start has not succeeded yet
        Running,  // started: blocks come
        Stopping,  // the session's stop is issued, its stopped notice not yet here
        Ended,  // the component said it stopped (or the card never started)
        Closed  // closed: the windows, card and files are let go
    };
    Phase m_phase = Phase::Opening;
    // Asked from any thread, acted on by the session's own.
    std::atomic<bool> m_bStopAsked{false};
    // The component said it runs: in the card modes once the card opened.
    bool m_bStarted = false;
    CZOQSessionEnd m_end;
    const float* m_pReady = nullptr;
    int m_nReadyValid = 0;  // the samples of the block given out that came from the file

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void OpenFileOutput();
    void OpenComponent();
    void ApplyReadPolicy();
    void OnNotify(WPARAM wParam, LPARAM lParam);
    void OnBlockNotice(LPARAM lParam);
    void TakeBlock(const CFloatVector& block);
    void TakeHandedBlock(const CFloatVector& block);
    struct WaitState {
        DWORD dwMaxWait = 0;
        DWORD dwStart = 0;
        int nSilentTicks = 0;
    };
    bool TakeEarly(float* pTarget);
    [[noreturn]] void RefusePull() const;
    bool Watch(WaitState& wait);
    void PumpOne();
    void OnQuit(int nExitCode);
    void IssueStop();
    void EndRun();
    void CheckDriver();
    void AwaitStop();
    bool Finish();
    void Release();
    std::string ErrorText();
    // The last failed open or write of the file to write, with the system's cause and error number.
    CZOQSessionError WriteError(const std::string& strComponentText) const;
    CZOQSessionError::ErrorKind DeviceKind() const
    {
        return IsDevice() ? CZOQSessionError::CardFailed : CZOQSessionError::Refused;
    }
    std::string DriverTextSinceStart();
    std::string WithDriverText(const std::string& strText);
    bool IsDevice() const { return IsDeviceMode(m_settings.nMode); }

    // The component's own readers, made before it and gone after it.
    CWaveFile m_waveReader;
    CTimitFile m_timitReader;
    CSessionComponent m_component;
    CWaveFile m_writer;
    bool m_bWriterOpen = false;
    std::vector<short> m_samples;  // the writer's clipped block
    CFloatVector m_writeVector;  // the block handed to WriteBuffer
    std::vector<float> m_copy;  // a sound-card block, kept until the next call
    // A block that came while another session pumped, and its samples from the file.
    struct EarlyBlock {
        std::vector<float> samples;
        int nValid;
    };
    std::deque<EarlyBlock> m_early;
    std::vector<float> m_held;  // the early block last given out
    DWORD m_dwThread;
    DWORD m_dwProcess;  // a child of fork() has the state, but not the run
    std::string m_strDriverAtStart;
    bool m_bClaimed = false;
    bool m_bOrphaned = false;

    float* m_pTarget = nullptr;
    bool m_bWaiting = false;
    bool m_bBlockReady = false;
    bool m_bRequestDue = false;
    bool m_bTick = false;
    // The run ended without the session's stop: in the card modes, by itself.
    bool m_bEndedUnasked = false;
    LONG m_lStopReason = STOP_REASON_CALLER;
    std::string m_strCardText;  // why the card failed; "" while it has not
};

CZOQSession::CState::CState(const Settings& settings)
    : m_settings(settings),
      m_component(m_waveReader, m_timitReader, IsDeviceMode(settings.nMode)),
      m_dwThread(GetCurrentThreadId()),
      m_dwProcess(GetCurrentProcessId())
{
}

void CZOQSession::CState::CheckThread() const
{
    if (!InOpeningProcess())
        throw CZOQSessionError(m_settings.strFile, kOtherProcess, "");
    if (!OnOpeningThread())
        throw CZOQSessionError(m_settings.strFile, kOtherThread, "");
}

void CZOQSession::CState::Open()
{
    const UINT nMode = m_settings.nMode;
    if (nMode < MODE_FILE_INPUT || nMode > MODE_WAVE_INPUT_RECORD)
        throw CZOQSessionError(m_settings.strFile, "no such mode: " + std::to_string(nMode), "",
                               CZOQSessionError::Refused);
    // An output onto a file that is being read would destroy it before it
    // is read: refused before anything is written, whoever asks.
    if (WritesFile(nMode)) {
        const std::string strSame = Claims().OutputCause(m_settings.strFile);
        if (!strSame.empty())
            throw CZOQSessionError(m_settings.strFile, strSame, "", CZOQSessionError::Refused);
    }
    if (IsDeviceMode(nMode)) {
        Claims().TakeCard(CardHolder(nMode, m_settings.strFile), m_settings.strFile);
        m_bClaimed = true;
    }
    // Forgotten by Release, also when the open fails.
    if (ReadsFile(nMode))
        Claims().NoteReading(this, m_settings.strFile);
    try {
        if (nMode == MODE_FILE_OUTPUT) {
            OpenFileOutput();
        } else {
            const CSessionWaveRates rates;
            OpenComponent();
        }
    } catch (...) {
        CloseQuietly();
        throw;
    }
    // Only now has the thread a queue for sure, whose close tells its end.
    if (nMode != MODE_FILE_OUTPUT) {
        Claims().AddRun({this, m_dwThread, nMode == MODE_FILE_INPUT, false, [this] { ReleaseHere(); },
                         [this] { CloseHandedOver(); }});
    }
}

void CZOQSession::CState::OpenFileOutput()
{
    if (m_settings.dwSampleRate == 0)
        throw CZOQSessionError(m_settings.strFile, "file output needs a sample rate", "");
    m_nBlockSamples = BlockSamplesFor(m_settings.dwSampleRate, m_settings.dwBufferTime);
    if (m_nBlockSamples == 0)
        throw CZOQSessionError(m_settings.strFile,
                               BlockText(m_settings.dwBufferTime, m_settings.dwSampleRate) + " holds no sample", "");
    m_samples.resize(static_cast<size_t>(m_nBlockSamples));
    const DWORD dwStated = m_settings.dwByteCount != 0 ? m_settings.dwByteCount : RIFFWAVE_STREAMED_SIZE;
    // The file takes its place only when the run succeeds: it can be made again.
    if (!m_writer.OpenWriteWhole(CString(m_settings.strFile.c_str()), m_settings.dwSampleRate, 2, dwStated)) {
        const CZOQSessionError error = WriteError(kOpenWriteFailed);
        m_writer.Close();  // removes what the open created
        throw error;
    }
    m_bWriterOpen = true;
    m_bStarted = true;
    m_phase = Phase::Running;
}

void CZOQSession::CState::OpenComponent()
{
    const CString strFile(m_settings.strFile.c_str());
    if (ReadsFile(m_settings.nMode)) {
        if (m_settings.facts)
            m_facts = *m_settings.facts;
        else if (!m_component.GetFileFacts(strFile, &m_facts))
            throw InputError(m_settings.strFile, ErrorText());
        if (m_settings.dwSampleRate == 0)
            m_settings.dwSampleRate = m_facts.dwSampleRate;
        ApplyReadPolicy();
    } else if (m_settings.dwSampleRate == 0) {
        m_settings.dwSampleRate = 8000;
    }
    if (!CreateEx(0, NULL, "ZOQSession", WS_OVERLAPPED, 0, 0, 0, 0, NULL, NULL))
        throw CZOQSessionError("", "the session's window cannot be created", "");
    if (!m_component.Create(this, kNotifyMsg))
        throw CZOQSessionError(m_settings.strFile, "", ErrorText(), DeviceKind());

    m_strDriverAtStart = "";
    CString strDriver;
    m_component.GetDriverErrorString(strDriver);
    m_strDriverAtStart = Text(strDriver);
    BOOL bOpened = FALSE;
    try {
        bOpened = m_component.Open(m_settings.dwSampleRate, m_settings.dwBufferTime, m_settings.nMode);
    } catch (CFVMException* pException) {
        pException->Delete();
        throw CZOQSessionError(m_settings.strFile,
                               BlockText(m_settings.dwBufferTime, m_settings.dwSampleRate) + " holds no sample", "");
    } catch (CMemoryException* pException) {
        pException->Delete();
        throw std::bad_alloc();
    }
    if (!bOpened)
        throw CZOQSessionError(m_settings.strFile, "", WithDriverText(ErrorText()), DeviceKind());
    m_nBlockSamples = m_component.GetBlockSamples();
    if (m_settings.nMode == MODE_FILE_INPUT)
        m_component.PrepareAhead(m_nBlockSamples);
    // Sized in every mode, so that WriteBuffer itself answers a mode that writes nothing.
    m_writeVector.SetSize(m_nBlockSamples, 1);
    if (IsDevice())
        m_copy.resize(static_cast<size_t>(m_nBlockSamples));
    if (ReadsFile(m_settings.nMode)) {
        // The readers are the session's own: they decode what the policy let through.
        const WORD wChannel = static_cast<WORD>(m_settings.nChannel);
        m_waveReader.SetDecoding(TRUE, wChannel);
        m_timitReader.SetDecoding(TRUE, wChannel);
    }
    if (!m_component.Start(strFile, m_settings.dwStartOffset, m_settings.dwByteCount)) {
        // A recording that cannot be created is told with the system's cause.
        if (m_component.HasOpenWriteFailed())
            throw WriteError(ErrorText());
        const bool bCard = IsDevice() && !DriverTextSinceStart().empty();
        throw CZOQSessionError(m_settings.strFile, "", WithDriverText(ErrorText()),
                               bCard ? CZOQSessionError::CardFailed : CZOQSessionError::Refused);
    }
    m_phase = Phase::Running;
    if (IsDevice())
        SetTimer(GetSafeHwnd(), kWatchTimer, kWatchMilliseconds, NULL);
}

// The read policy, before anything is allocated: a file the component would
// read wrongly, a part of it that cannot be read, and a block that would let
// a header claiming an absurd rate or size take the memory (Open allocates 8
// bytes for every sample of a block) are refused; a file that holds less or
// more than the component reads is read as far as it goes, with a warning.
void CZOQSession::CState::ApplyReadPolicy()
{
    const CReadPolicy policy(m_facts, m_settings.nChannel);
    const bool bOffset = m_settings.dwStartOffset != 0;
    const bool bCount = m_settings.dwByteCount != 0;
    for (const CString& strCause :
         {policy.Refusal(), policy.RangeCause(m_settings.dwStartOffset, m_settings.dwByteCount, bOffset, bCount),
          policy.BlockCause(m_settings.dwBufferTime, m_settings.dwSampleRate, m_settings.strFile.c_str())}) {
        if (!strCause.IsEmpty())
            throw CZOQSessionError(m_settings.strFile, Text(strCause), "");
    }
    m_strWarning = Text(policy.Shortfall());
}

LRESULT CZOQSession::CState::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kNotifyMsg && wParam == NOTIFY_DATA) {
        OnBlockNotice(lParam);
        return 0;
    }
    if (message == kNotifyMsg) {
        OnNotify(wParam, lParam);
        return 0;
    }
    if (message == WM_TIMER && wParam == kWatchTimer) {
        m_bTick = true;
        return 0;
    }
    if (message == kReleaseMsg && m_bOrphaned) {
        CloseQuietly();  // destroys this window: PostNcDestroy deletes the state
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CZOQSession::CState::PostNcDestroy()
{
    if (m_bOrphaned)
        delete this;
}

void CZOQSession::CState::OnNotify(WPARAM wParam, LPARAM lParam)
{
    switch (wParam) {
    case NOTIFY_STARTED: m_bStarted = true; break;
    case NOTIFY_STOPPED:
        EndRun();
        m_lStopReason = static_cast<LONG>(lParam);
        break;
    default: break;
    }
}

// The vector is the component's and is overwritten by its next block. In
// file input that comes only when the next call asks for it, so the block is
// given out in place; a sound-card block is copied once, into the caller's
// memory or the session's.
inline void CZOQSession::CState::TakeBlock(const CFloatVector& block)
{
    const float* pData = block.GetData();
    const int nSamples = block.GetSize();
    const int nValid = m_settings.nMode == MODE_FILE_INPUT ? m_component.GetValidSamples() : nSamples;
    if (!m_bWaiting || m_bBlockReady || nSamples != m_nBlockSamples) {
        m_early.push_back({std::vector<float>(pData, pData + nSamples), nValid});
        return;
    }
    m_nReadyValid = nValid;
    if (m_pTarget != nullptr) {
        std::memcpy(m_pTarget, pData, sizeof(float) * static_cast<size_t>(nSamples));
    } else if (m_settings.nMode == MODE_FILE_INPUT) {
        m_pReady = pData;
    } else {
        std::memcpy(m_copy.data(), pData, sizeof(float) * static_cast<size_t>(nSamples));
        m_pReady = m_copy.data();
    }
    m_bBlockReady = true;
}

// A file block handed over without the queue: the session waits for exactly
// this one, of its own size, and the next call asks for the next.
inline void CZOQSession::CState::TakeHandedBlock(const CFloatVector& block)
{
    m_nReadyValid = m_component.ValidSamples();
    if (m_pTarget != nullptr)
        std::memcpy(m_pTarget, block.GetData(), sizeof(float) * static_cast<size_t>(m_nBlockSamples));
    else
        m_pReady = block.GetData();
    m_bBlockReady = true;
    m_bRequestDue = true;
}

__attribute__((noinline, cold)) bool CZOQSession::CState::TakeEarly(float* pTarget)
{
    EarlyBlock& early = m_early.front();
    m_nReadyValid = early.nValid;
    if (pTarget != nullptr) {
        std::memcpy(pTarget, early.samples.data(), sizeof(float) * early.samples.size());
    } else {
        m_held.swap(early.samples);
        m_pReady = m_held.data();
    }
    m_early.pop_front();
    return true;
}

inline void CZOQSession::CState::OnBlockNotice(LPARAM lParam)
{
    TakeBlock(*reinterpret_cast<const CFloatVector*>(lParam));
    m_bRequestDue = m_settings.nMode == MODE_FILE_INPUT;
}

// A block notice to the session's own window is handled here, as its window
// procedure would handle it: nobody else has that window, so nothing else
// could hear the message. Every other message is dispatched.
inline void CZOQSession::CState::PumpOne()
{
    MSG msg;
    const BOOL bGot = GetMessageA(&msg, NULL, 0, 0);
    if (__builtin_expect(bGot > 0, 1)) {
        if (msg.hwnd == m_hWnd && msg.message == kNotifyMsg && msg.wParam == NOTIFY_DATA)
            OnBlockNotice(msg.lParam);
        else
            DispatchMessageA(&msg);
    } else {
        OnQuit(bGot == 0 ? static_cast<int>(msg.wParam) : -1);
    }
}

// The thread was asked to quit (nExitCode; -1 for a queue that failed): the
// run stops, and the quit stays for the thread's own loop.
void CZOQSession::CState::OnQuit(int nExitCode)
{
    if (nExitCode >= 0)
        PostQuitMessage(nExitCode);
    m_bStopAsked = true;
    if (m_phase < Phase::Stopping)
        IssueStop();
    else
        EndRun();
}

// Inlined into Next and NextInto: the block path is this loop and the two messages it pumps.
__attribute__((always_inline)) inline bool CZOQSession::CState::Pull(float* pTarget, DWORD dwMaxWait)
{
    if (__builtin_expect(!OnOpeningThread() || m_settings.nMode == MODE_FILE_OUTPUT, 0))
        RefusePull();
    if (m_phase == Phase::Closed)
        return false;
    if (!m_early.empty())
        return TakeEarly(pTarget);
    if (m_phase == Phase::Ended)
        return Finish();
    m_pTarget = pTarget;
    m_bWaiting = true;
    m_bBlockReady = false;
    if (m_bRequestDue && !m_bStopAsked.load(std::memory_order_relaxed) && m_phase < Phase::Stopping) {
        // What RequestBuffer posts, handled at once: the component reads the
        // next block now, and only its notice goes through a queue that holds more.
        m_bRequestDue = false;
        if (const CFloatVector* pBlock = m_component.NextFileBlock(pTarget == nullptr))
            TakeHandedBlock(*pBlock);
    }
    WaitState wait;
    wait.dwMaxWait = dwMaxWait;
    wait.dwStart = dwMaxWait == kWaitForever || m_bBlockReady ? 0 : GetTickCount();
    while (!m_bBlockReady && m_phase < Phase::Ended) {
        // The block path: one message a turn; stops and the watch tick are the rare turns.
        if (__builtin_expect(m_bTick || m_bStopAsked.load(std::memory_order_relaxed), 0) && !Watch(wait))
            break;
        if (m_phase < Phase::Ended)
            PumpOne();
    }
    m_bWaiting = false;
    m_pTarget = nullptr;
    if (m_bBlockReady)
        return true;
    return m_phase == Phase::Ended ? Finish() : false;
}

// Rows of a file input run come straight from the component while each
// would be handed over at once, as many at a time as its reader's buffer
// holds; every other turn is Pull's.
int CZOQSession::CState::PullRows(float* pRows, int nRows, DWORD dwMaxWait)
{
    int nFilled = 0;
    while (nFilled < nRows) {
        float* pRow = pRows + static_cast<size_t>(nFilled) * static_cast<size_t>(m_nBlockSamples);
        if (const int nCame = TakeRowsAtOnce(pRow, nRows - nFilled)) {
            nFilled += nCame;
            continue;
        }
        if (!Pull(pRow, dwMaxWait))
            break;
        ++nFilled;
    }
    return nFilled;
}

// Whether Pull would do nothing but hand over a block at once: the run on,
// nothing early, the request due, nothing queued.
inline bool CZOQSession::CState::HandsOverAtOnce() const
{
    return m_bRequestDue && m_phase == Phase::Running && !m_bStopAsked.load(std::memory_order_relaxed) &&
           m_early.empty() && OnOpeningThread() && ZoqOwnQueueEmpty();
}

// What Pull does for the blocks that are handed over at once, when that is
// all it would do: how many rows, 0 for none.
inline int CZOQSession::CState::TakeRowsAtOnce(float* pRow, int nMax)
{
    if (!HandsOverAtOnce())
        return 0;
    m_bRequestDue = false;
    const int nCame = m_component.NextFileBlocksInto(pRow, nMax);
    if (nCame == 0)
        return 0;  // the run's end is posted: Pull takes it
    m_nReadyValid = m_component.ValidSamples();
    m_bRequestDue = true;
    return nCame;
}

// Next's block when it lies converted ahead and Pull would only hand it over.
inline bool CZOQSession::CState::TakeAheadAtOnce()
{
    if (!HandsOverAtOnce())
        return false;
    const float* pValues = m_component.TakeAheadAtOnce();
    if (pValues == nullptr)
        return false;
    m_pReady = pValues;
    m_nReadyValid = m_nBlockSamples;
    return true;
}

__attribute__((noinline, cold)) void CZOQSession::CState::RefusePull() const
{
    CheckThread();
    throw CZOQSessionError(m_settings.strFile, "file output gives no blocks", "");
}

// A stop asked for, or the watch timer's tick: FALSE when the wait is over.
__attribute__((noinline, cold)) bool CZOQSession::CState::Watch(WaitState& wait)
{
    // A stop asked before the card opened would be lost: it waits for the start.
    if (m_bStopAsked && m_phase < Phase::Stopping && (m_bStarted || !IsDevice()))
        IssueStop();
    if (!m_bTick)
        return true;
    m_bTick = false;
    CheckDriver();
    if (!m_bStarted && ++wait.nSilentTicks > kPatience) {
        m_strCardText = kCardSilent;
        EndRun();
        return false;
    }
    return wait.dwMaxWait == kWaitForever || GetTickCount() - wait.dwStart < wait.dwMaxWait;
}

void CZOQSession::CState::IssueStop()
{
    if (m_phase >= Phase::Stopping)
        return;
    m_phase = Phase::Stopping;
    m_component.Stop();  // a card that would not stop is told by Finish, a lost recording by Close
    // A run that never started hears no stopped notice.
    if (!m_component.IsRunning() && !m_bStarted)
        EndRun();
}

// The stopped notice, or a run that can give none: once, and never back
// from a close.
void CZOQSession::CState::EndRun()
{
    if (m_phase >= Phase::Ended)
        return;
    m_bEndedUnasked = m_phase != Phase::Stopping;
    m_phase = Phase::Ended;
}

// A device that fails for good gives its blocks back without a closed
// notice: its driver's new text ends the run.
void CZOQSession::CState::CheckDriver()
{
    if (!IsDevice() || m_phase >= Phase::Stopping)
        return;
    const std::string strText = DriverTextSinceStart();
    if (strText.empty())
        return;
    m_strCardText = strText;
    IssueStop();
}

// Works out the run's end once; a failure is thrown once, later calls see the end.
__attribute__((noinline, cold)) bool CZOQSession::CState::Finish()
{
    if (m_end.GetKind() != CZOQSessionEnd::Running)
        return false;
    KillTimer(GetSafeHwnd(), kWatchTimer);
    const std::string strComponent = ErrorText();
    const std::string strDriver = DriverTextSinceStart();
    CZOQSessionEnd::Kind nKind = CZOQSessionEnd::Stopped;
    std::string strCause;
    if (!m_strCardText.empty()) {
        nKind = CZOQSessionEnd::CardFailed;
        strCause = m_strCardText;
    } else if (m_component.HasStopFailed()) {
        nKind = CZOQSessionEnd::CardFailed;
        strCause = strComponent;
    } else if (m_lStopReason == STOP_REASON_END_OF_DATA) {
        nKind = m_component.HasReadFailed() ? CZOQSessionEnd::ReadFailed : CZOQSessionEnd::EndOfData;
        strCause = "the read failed";
    } else if (m_bEndedUnasked && IsDevice()) {
        // A card that closed without our stop and without the file running out.
        nKind = CZOQSessionEnd::CardFailed;
        strCause = strDriver.empty() ? kCardEnded : strDriver;
    }
    m_end = CZOQSessionEnd(nKind, strComponent, strDriver);
    if (!m_end.IsFailure())
        return false;
    // The card is no file: its failure is told in the card's own words.
    if (nKind == CZOQSessionEnd::CardFailed)
        throw CZOQSessionError("", strCause, "", m_end);
    throw CZOQSessionError(m_settings.strFile, strCause, strComponent, m_end);
}

void CZOQSession::CState::Write(const float* pValues, int nSamples)
{
    CheckThread();
    if (m_phase == Phase::Closed)
        throw CZOQSessionError(m_settings.strFile, kClosed, "");
    if (m_settings.nMode == MODE_FILE_OUTPUT) {
        CheckFileOutputWrite(nSamples);
        CSampleConverter::ToClippedSamples(pValues, m_samples.data(), nSamples);
        WriteSamples(m_samples.data(), nSamples);
        return;
    }
    if (nSamples == m_nBlockSamples)
        std::memcpy(m_writeVector.GetData(), pValues, sizeof(float) * static_cast<size_t>(nSamples));
    CFloatVector wrong;
    if (!m_component.WriteBuffer(nSamples == m_nBlockSamples ? &m_writeVector : &wrong)) {
        if (nSamples != m_nBlockSamples || !WritesFile(m_settings.nMode))
            throw CZOQSessionError(m_settings.strFile, "", ErrorText(), CZOQSessionError::Refused);
        throw WriteError(ErrorText());
    }
}

void CZOQSession::CState::Write(const short* pSamples, int nSamples)
{
    CheckThread();
    if (m_phase == Phase::Closed)
        throw CZOQSessionError(m_settings.strFile, kClosed, "");
    if (m_settings.nMode != MODE_FILE_OUTPUT)
        throw CZOQSessionError(m_settings.strFile, "16-bit samples are written only by file output", "");
    CheckFileOutputWrite(nSamples);
    WriteSamples(pSamples, nSamples);
}

void CZOQSession::CState::CheckFileOutputWrite(int nSamples) const
{
    if (nSamples < 1 || nSamples > m_nBlockSamples)
        throw CZOQSessionError(m_settings.strFile,
                               "a write takes 1 to " + std::to_string(m_nBlockSamples) + " samples, not " +
                                   std::to_string(nSamples),
                               "");
}

void CZOQSession::CState::WriteSamples(const short* pSamples, int nSamples)
{
    const LONG lBytes = 2 * nSamples;
    if (m_writer.WriteDataBytes(reinterpret_cast<const char*>(pSamples), lBytes) != lBytes) {
        m_bWriterOpen = false;  // the writer closed itself with what reached the disk
        throw WriteError(kWriteFailed);
    }
}

// Stops a run that is on and waits for the stopped notice, as long as the
// component or the card takes.
void CZOQSession::CState::AwaitStop()
{
    if (m_phase == Phase::Opening || m_phase >= Phase::Ended || (!m_component.IsRunning() && m_bStarted))
        return;
    int nPatience = kPatience;
    m_bTick = false;
    while (IsDevice() && !m_bStarted && m_phase < Phase::Ended && nPatience > 0) {
        PumpOne();
        if (m_bTick) {
            m_bTick = false;
            --nPatience;
        }
    }
    if (m_phase < Phase::Ended && m_component.IsRunning())
        IssueStop();
    nPatience = kPatience;
    while (m_phase < Phase::Ended && m_component.IsRunning() && nPatience > 0) {
        PumpOne();
        if (m_bTick || !IsDevice()) {
            m_bTick = false;
            --nPatience;
        }
    }
}

void CZOQSession::CState::Close()
{
    if (m_phase == Phase::Closed)
        return;
    CheckThread();
    if (m_settings.nMode != MODE_FILE_OUTPUT)
        AwaitStop();
    if (m_end.GetKind() == CZOQSessionEnd::Running)
        m_end = CZOQSessionEnd(CZOQSessionEnd::Stopped, ErrorText(), DriverTextSinceStart());
    // The system's cause is taken as the close fails, before anything else runs.
    std::optional<CZOQSessionError> lost;
    if (m_component.GetSafeHwnd() != NULL && !m_component.Close())
        lost = WriteError(ErrorText());
    if (m_bWriterOpen && !m_writer.Close())
        lost = WriteError(kCloseLostData);
    m_bWriterOpen = false;
    Release();
    if (lost)
        throw *lost;
}

void CZOQSession::CState::AbandonWriter()
{
    if (m_bWriterOpen)
        m_writer.Abandon();
    m_bWriterOpen = false;
}

void CZOQSession::CState::Abandon()
{
    if (m_phase == Phase::Closed)
        return;
    CheckThread();
    AbandonWriter();
    try {
        Close();
    } catch (const CZOQSessionError&) {
    }
}

void CZOQSession::CState::CloseQuietly()
{
    try {
        if (m_phase != Phase::Closed && m_settings.nMode != MODE_FILE_OUTPUT && GetSafeHwnd() != NULL)
            AwaitStop();
    } catch (...) {
    }
    m_component.Close();
    if (m_bWriterOpen)
        m_writer.Close();
    m_bWriterOpen = false;
    Release();
}

// A file input run's component needs neither its windows nor its thread
// to stop and close its file, and a sound-card run whose thread has ended
// has nobody left to handle its card's messages: the card is reset and
// closed, its blocks freed, a recording completed, and the claims go back
// at once. The windows stay for a live opening thread, which ends them when
// it next pumps; those of a thread that has ended are let go.
void CZOQSession::CState::ReleaseHere()
{
    KillTimer(GetSafeHwnd(), kWatchTimer);  // a timer can be killed from any thread
    m_component.Close();
    m_phase = Phase::Closed;
    if (m_bClaimed)
        Claims().GiveBackCardLocked();
    m_bClaimed = false;
    if (m_bOrphaned && ThreadEnded(m_dwThread))
        delete this;
}

bool CZOQSession::CState::ReleaseFromAnotherThread()
{
    return Claims().ReleaseFromAnotherThread(this, m_dwThread);
}

// Ends both windows and gives the card back.
void CZOQSession::CState::Release()
{
    Claims().ForgetRun(this);
    if (GetSafeHwnd() != NULL)
        KillTimer(GetSafeHwnd(), kWatchTimer);
    if (m_component.GetSafeHwnd() != NULL)
        m_component.DestroyWindow();
    m_early.clear();
    m_phase = Phase::Closed;
    if (m_bClaimed)
        Claims().GiveBackCard();
    m_bClaimed = false;
    if (GetSafeHwnd() != NULL)
        DestroyWindow();
}

// Marked under the claims' lock, which a release of a thread that has
// ended takes: that release then deletes the state, as the owner's close
// would have.
void CZOQSession::CState::HandOver()
{
    Claims().HandOver(this, [this] {
        m_bOrphaned = true;
        PostMessage(kReleaseMsg, 0, 0);
    });
}

void CZOQSession::CState::CloseHandedOver()
{
    // The close's own pumping must not meet the posted close a second time.
    MSG msg;
    while (PeekMessageA(&msg, GetSafeHwnd(), kReleaseMsg, kReleaseMsg, PM_REMOVE)) {
    }
    CloseQuietly();  // destroys this window: PostNcDestroy deletes the state
}

CZOQSessionError CZOQSession::CState::WriteError(const std::string& strComponentText) const
{
    const int nError = mmioGetLastError();
    const CZOQSessionError::ErrorKind nKind =
        CReadPolicy::SizeLimitReached() ? CZOQSessionError::SizeLimit : CZOQSessionError::WriteFailed;
    return CZOQSessionError(m_settings.strFile, Text(CReadPolicy::WriteCause(m_settings.strFile.c_str())),
                            strComponentText, nKind, nError);
}

std::string CZOQSession::CState::ErrorText()
{
    CString strError;
    m_component.GetErrorString(strError);
    return Text(strError);
}

// The driver's text when it changed since the run began; "" otherwise.
std::string CZOQSession::CState::DriverTextSinceStart()
{
    CString strDriver;
    m_component.GetDriverErrorString(strDriver);
    const std::string strText = Text(strDriver);
    return strText == m_strDriverAtStart ? "" : strText;
}

// The driver knows why a device did not open; the component has only its result code.
std::string CZOQSession::CState::WithDriverText(const std::string& strText)
{
    CString strNow;
    m_component.GetDriverErrorString(strNow);
    const std::string strDriver = IsDevice() ? Text(strNow) : "";
    return strDriver.empty() ? strText : strText + "\n" + strDriver;
}

CZOQSession::CZOQSession(const char* pszFile, DWORD dwBufferTime) : m_pState(nullptr)
{
    Settings settings;
    settings.strFile = pszFile != nullptr ? pszFile : "";
    settings.dwBufferTime = dwBufferTime;
    m_pState = new CState(settings);
    try {
        m_pState->Open();
    } catch (...) {
        delete m_pState;
        throw;
    }
}

CZOQSession::CZOQSession(const Settings& settings) : m_pState(new CState(settings))
{
    try {
        m_pState->Open();
    } catch (...) {
        delete m_pState;
        throw;
    }
}

CZOQSession::~CZOQSession()
{
    // A child of fork() has a copy of the parent's session, whose files,
    // windows and card are the parent's: it touches none of them, and lets
    // the copy go with the child.
    if (!m_pState->InOpeningProcess())
        return;
    if (m_pState->OnOpeningThread() || m_pState->GetSafeHwnd() == NULL) {
        // Left by an exception, the run failed: its file output is not put in place.
        if (m_pState->Unwinding())
            m_pState->AbandonWriter();
        m_pState->CloseQuietly();
        delete m_pState;
        return;
    }
    // Windows belong to their thread: the opening thread closes the run and
    // deletes the state when it next pumps. A file input run gives its file
    // object back here and now; a run whose thread has ended is released
    // and deleted here, and one whose thread ends before it pumps is
    // released and deleted by the next session that waits for it.
    if (m_pState->ReleaseFromAnotherThread()) {
        delete m_pState;
        return;
    }
    m_pState->HandOver();
}

ZOQFILEFACTS CZOQSession::QueryFile(const std::string& strFile)
{
    ZOQFILEFACTS facts = {};
    CWaveFile waveReader;
    CTimitFile timitReader;
    CZOQAudioInput component(waveReader, timitReader, FALSE);
    const BOOL bKnown = component.GetFileFacts(CString(strFile.c_str()), &facts);
    if (!bKnown) {
        CString strError;
        component.GetErrorString(strError);
        throw InputError(strFile, Text(strError));
    }
    return facts;
}

int CZOQSession::BlockSamplesFor(DWORD dwSampleRate, DWORD dwBufferTime)
{
    CZOQAudioInput component;
    try {
        if (!component.Open(dwSampleRate, dwBufferTime, MODE_FILE_INPUT))
            return 0;
    } catch (CFVMException* pException) {
        pException->Delete();
        return 0;
    } catch (CMemoryException* pException) {
        pException->Delete();
        throw std::bad_alloc();
    }
    const int nSamples = component.GetBlockSamples();
    component.Close();
    return nSamples;
}

CZOQSession::Block CZOQSession::Next(DWORD dwMaxWait)
{
    if (!m_pState->TakeAheadAtOnce() && !m_pState->Pull(nullptr, dwMaxWait))
        return Block();
    Block block;
    block.pData = m_pState->m_pReady;
    block.nSamples = m_pState->m_nBlockSamples;
    block.nValid = m_pState->m_nReadyValid;
    return block;
}

bool CZOQSession::NextInto(float* pTarget, DWORD dwMaxWait)
{
    return m_pState->Pull(pTarget, dwMaxWait);
}

int CZOQSession::NextRowsInto(float* pRows, int nRows, DWORD dwMaxWait)
{
    return m_pState->PullRows(pRows, nRows, dwMaxWait);
}

void CZOQSession::Write(const float* pValues, int nSamples)
{
    m_pState->Write(pValues, nSamples);
}
void CZOQSession::Write(const short* pSamples, int nSamples)
{
    m_pState->Write(pSamples, nSamples);
}

void CZOQSession::Stop() noexcept
{
    m_pState->m_bStopAsked = true;
}

void CZOQSession::Close()
{
    m_pState->Close();
}

void CZOQSession::Abandon()
{
    m_pState->Abandon();
}

bool CZOQSession::Ended() const
{
    return m_pState->m_phase == CState::Phase::Closed || m_pState->m_end.GetKind() != CZOQSessionEnd::Running;
}

const CZOQSessionEnd& CZOQSession::End() const
{
    return m_pState->m_end;
}

bool CZOQSession::Started() const
{
    return m_pState->m_bStarted;
}

UINT CZOQSession::Mode() const
{
    return m_pState->m_settings.nMode;
}

const std::string& CZOQSession::File() const
{
    return m_pState->m_settings.strFile;
}

DWORD CZOQSession::SampleRate() const
{
    return m_pState->m_settings.dwSampleRate;
}

int CZOQSession::BlockSamples() const
{
    return m_pState->m_nBlockSamples;
}

int CZOQSession::FileType() const
{
    return ReadsFile(Mode()) ? m_pState->m_facts.nFileType : 0;
}

const ZOQFILEFACTS& CZOQSession::Facts() const
{
    return m_pState->m_facts;
}

const std::string& CZOQSession::Warning() const
{
    return m_pState->m_strWarning;
}

const char* CZOQSession::FileTypeName(int nFileType)
{
    switch (nFileType) {
    case FILETYPE_WAVE: return "WAVE";
    case FILETYPE_TIMIT: return "TIMIT";
    default: return "unknown";
    }
}
