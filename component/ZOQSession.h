/// \file
/// A pull-style session: one CZOQAudioInput driven through its messages on
/// the calling thread, so that a program asks for the next block instead of
/// writing a window and a message loop.
///
///     CZOQSession session("speech.wav");
///     while (auto block = session.Next())
///         use(block.begin(), block.size());
///
/// The thread rule. A session belongs to the thread that opened it: every
/// call but Stop must come from that thread, and its messages are pumped
/// inside its calls (Next, NextInto, Close), which also dispatch whatever
/// else the thread's queue holds. Every session reads, plays and records
/// through a WAVE reader and writer and a TIMIT reader of its own, so any
/// number of file sessions (and QueryFile) may be open at once, on one
/// thread or on many, and threads read in parallel. The sound card is one
/// per process: a session that needs it (live input, playback, recording)
/// while another thread's session holds it waits until that one is closed,
/// and one on the same thread fails at once with a CZOQSessionError that
/// names what holds the card.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "component/ZOQAudioInput.h"
#include "component/ZOQSessionEnd.h"
#include "component/ZOQSessionError.h"
#include "files/FileFacts.h"

#if __has_include(<span>)
#include <span>
#endif

/// One run of the component, pulled block by block. Opening it creates,
/// opens and starts the component; the blocks come from Next or NextInto;
/// the run ends with a typed end (End); Close or the destructor stops it,
/// waits for the component's stop and closes everything. Not copyable.
class ZOQ_API CZOQSession {
public:
    /// What a session runs.
    struct Settings {
        /// MODE_FILE_INPUT, MODE_WAVE_INPUT, MODE_FILE_OUTPUT, MODE_FILE_PLAYBACK or MODE_WAVE_INPUT_RECORD.
        UINT nMode = MODE_FILE_INPUT;
        /// The file read (file input, playback) or written (file output, recording); "" for live input.
        std::string strFile;
        /// Samples per second; 0 takes the file's own rate in file input and
        /// playback, and 8000 for live input and recording. File output needs one.
        /// The sound card takes the rates of ZOQAIN_WAVE_RATES, by default
        /// 8000, 11025, 16000, 22050, 32000, 44100 and 48000 Hz for a session
        /// (win/Settings.h), unless the program set its own (ZoqSetDefaultWaveRates).
        DWORD dwSampleRate = 0;
        /// Block duration in milliseconds.
        DWORD dwBufferTime = 20;
        /// File input from a WAVE file: the first data byte to read.
        DWORD dwStartOffset = 0;
        /// File input from a WAVE file: the data bytes to read at most (0: to
        /// the end). File output: the data bytes to be written, which a WAVE
        /// header written where it cannot be positioned (a pipe) states
        /// (0: not known, the streamed form); such a file holding other than
        /// that many fails at Close.
        DWORD dwByteCount = 0;
        /// File input and playback: the channel read, 1-based, of a file of
        /// several; 0 reads a mono file, and refuses one of several. The
        /// session's readers hand the component that channel's samples as
        /// 16-bit ones whatever the file's coding (CSampleDecoder), and the
        /// blocks are made from them as from a mono 16-bit file.
        int nChannel = 0;
        /// File input and playback: the facts of strFile as QueryFile gave
        /// them, for a caller that has asked for them already, so that the
        /// session does not read them again; unset, the session reads them.
        /// The read policy judges them either way.
        std::optional<ZOQFILEFACTS> facts;
    };

    /// A block: nSamples floats, valid until the next call on the session.
    struct Block {
        const float* pData = nullptr;  ///< The first sample; nullptr for no block.
        int nSamples = 0;  ///< The samples; 0 for no block.
        int nValid = 0;  ///< The samples that came from the file (Valid).

        /// The first sample.
        const float* begin() const { return pData; }
        /// One past the last sample.
        const float* end() const { return pData + nSamples; }
        /// The number of samples.
        int size() const { return nSamples; }
        /// The block's first samples that came from the file: all of them but
        /// the zero padding of the file's last block; every sample in the
        /// sound-card modes. A copy of the file takes these alone.
        int Valid() const { return nValid; }
        /// TRUE for a block, FALSE for none (the run ended, or the wait passed).
        explicit operator bool() const { return nSamples > 0; }
#if defined(__cpp_lib_span)
        /// The block as a span.
        std::span<const float> Span() const
        {
            return {pData, static_cast<size_t>(nSamples)};
        }
#endif
    };

    /// Next and NextInto wait until a block comes or the run ends.
    static constexpr DWORD kWaitForever = 0xFFFFFFFF;

    /// File input of the whole of strFile at its own rate, in blocks of
    /// dwBufferTime ms. Throws CZOQSessionError as the Settings form does.
    explicit CZOQSession(const char* pszFile, DWORD dwBufferTime = 20);
    /// Opens and starts a run. A file to read is asked for its facts first
    /// and the read policy (files/ReadPolicy.h) applied before anything is
    /// allocated: a file the component would read wrongly, a part of it that
    /// cannot be read, and a block larger than both its data and 1 MiB are
    /// refused with the policy's cause. Throws CZOQSessionError naming the
    /// file, the cause and the component's text (std::bad_alloc when memory
    /// runs out); nothing stays open then. In the sound-card modes the
    /// component's text is followed by the driver's, on a line of its own,
    /// when the driver said why.
    explicit CZOQSession(const Settings& settings);
    /// Closes as Close does, without throwing; left by an exception (the run
    /// failed), a file output is abandoned as Abandon does. On another thread than the
    /// opening one, a file input closes its file at once, and a run whose
    /// thread has ended is closed there and then; otherwise the opening
    /// thread closes it the next time it pumps messages or opens a session,
    /// and until then it keeps what it holds. A card run left open by a
    /// thread that has ended is closed by the next session that waits for it.
    /// In a child of fork() it touches nothing: the files, windows and card
    /// are the parent's, which goes on undisturbed, and every call there is
    /// refused; the child opens sessions of its own at once.
    ~CZOQSession();
    /// Not copyable.
    CZOQSession(const CZOQSession&) = delete;
    /// Not copyable.
    CZOQSession& operator=(const CZOQSession&) = delete;

    /// The facts of a WAVE or TIMIT file, asked of readers of its own. Any
    /// thread. Throws CZOQSessionError with the file, the
    /// system's cause (CReadPolicy::InputCause) and the component's text
    /// when it cannot be read as either.
    static ZOQFILEFACTS QueryFile(const std::string& strFile);
    /// Samples in a block of dwBufferTime ms at dwSampleRate, as the
    /// component's Open fixes them; 0 when such a block holds no sample.
    /// Throws std::bad_alloc for a block no memory can hold. Any thread.
    static int BlockSamplesFor(DWORD dwSampleRate, DWORD dwBufferTime);

    /// The next block of file input, live input, recording or playback (after
    /// it has played), waiting at most dwMaxWait ms. No block means that the
    /// run ended (Ended, End) or that the wait passed. A run that ends by a
    /// failed read or a failed card throws CZOQSessionError once; so does
    /// file output, which gives no blocks.
    Block Next(DWORD dwMaxWait = kWaitForever);
    /// As Next, but copies the block into pTarget (BlockSamples floats);
    /// TRUE when it did.
    bool NextInto(float* pTarget, DWORD dwMaxWait = kWaitForever);
    /// As NextInto for up to nRows blocks, each into the next of nRows
    /// consecutive rows of BlockSamples floats from pRows: how many came,
    /// fewer than nRows only when the run ended or a wait passed. Each block
    /// is the one Next would give, its mean removed on its own; a file input's
    /// blocks are converted straight into the rows. A failure throws as Next
    /// does, the rows before it filled.
    int NextRowsInto(float* pRows, int nRows, DWORD dwMaxWait = kWaitForever);
    /// File output: writes nSamples (1..BlockSamples) values, truncated toward
    /// zero and clipped to -32767..32767 as the component's WriteBuffer does.
    /// Recording: hands a block of exactly BlockSamples to WriteBuffer.
    /// Throws CZOQSessionError when the mode writes nothing or the write fails.
    void Write(const float* pValues, int nSamples);
    /// File output: writes nSamples (1..BlockSamples) 16-bit samples as they
    /// are. Throws CZOQSessionError as the other Write does, and in every
    /// other mode.
    void Write(const short* pSamples, int nSamples);
    /// Asks the run to stop. Safe from any thread and from a signal handler:
    /// it only sets a flag, which the session's thread acts on at its next
    /// message, within 50 ms in the sound-card modes.
    void Stop() noexcept;
    /// Stops the run, waits for the component's stop and closes everything:
    /// the card is closed and free for the next session, a recording or
    /// written file complete (file output's only now put in the place of
    /// what its path named). Throws CZOQSessionError when a written file or recording
    /// lost bytes or sizes. Nothing happens when already closed.
    void Close();
    /// Ends a run that did not succeed (stopped, or failed in the caller):
    /// file output's new file goes, and the file its path named stays as it
    /// was (a device or a pipe keeps what it got); a recording, which cannot
    /// be made again and is in place from its first sample, is completed.
    /// Otherwise as Close, without throwing. Nothing happens when closed.
    void Abandon();

    /// TRUE once the run has ended (or the session is closed).
    bool Ended() const;
    /// How the run ended; of kind Running while it is on.
    const CZOQSessionEnd& End() const;
    /// TRUE once the component has said it runs (the sound card opened).
    bool Started() const;
    /// The mode the session runs.
    UINT Mode() const;
    /// The file the session reads or writes.
    const std::string& File() const;
    /// The rate the session runs at.
    DWORD SampleRate() const;
    /// Samples in each block.
    int BlockSamples() const;
    /// FILETYPE_WAVE or FILETYPE_TIMIT for a file read; 0 otherwise.
    int FileType() const;
    /// The facts of the file read, as QueryFile gives them; zeros otherwise.
    const ZOQFILEFACTS& Facts() const;
    /// The read policy's warning for the file read: it holds less than its
    /// header says, or more than the component can count, with both lengths
    /// (CReadPolicy::Shortfall); "" otherwise. The file is read as far as it goes.
    const std::string& Warning() const;
    /// "WAVE" for FILETYPE_WAVE, "TIMIT" for FILETYPE_TIMIT, "unknown" otherwise. Any thread.
    static const char* FileTypeName(int nFileType);

    /// \cond
private:
    class CState;
    CState* m_pState;
    /// \endcond
};
