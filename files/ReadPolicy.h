/// \file
/// What a caller makes of a file's facts, decided once for every caller (the
/// program, Python, examples): whether the component would read the file as
/// it is meant (mono 16-bit little-endian PCM, a SPHERE header in TIMIT's
/// layout, a header that does not contradict itself), how much of it can be
/// read and whether it holds less, or more, than that; whether a block fits
/// the file; and the system's cause for a path that cannot be read or written.
#pragma once

#include <cstdint>

#include "afx/String.h"
#include "files/FileFacts.h"

/// The read policy of one file's facts; the path causes need no facts. Holds
/// only a copy of the facts: any thread.
class ZOQ_API CReadPolicy {
public:
    /// The largest block, in bytes, allowed beyond the file's data.
    static const uint64_t kMostBlockBytes = 1048576;
    /// The byte offsets and counts a caller may ask for lie below this.
    static const uint64_t kRangeLimit = 2147483648u;

    /// The policy of the facts CZOQAudioInput::GetFileFacts reported, for
    /// reading channel nChannel (1-based; 0 when none is chosen, which only
    /// a mono file allows).
    explicit CReadPolicy(const ZOQFILEFACTS& facts, int nChannel = 0);

    /// The facts it was made from.
    const ZOQFILEFACTS& GetFacts() const { return m_facts; }
    /// The encoding's name: "16-bit PCM", "IMA ADPCM", "u-law", "format 0x0055", ...
    CString Encoding() const;
    /// Why the session would read the file wrongly, or "": a SPHERE header
    /// not in TIMIT's layout, a header that contradicts itself (also a WAVE
    /// frame other than its channels' samples), a SPHERE header short of the
    /// count, width or byte order of its samples, a channel the file has
    /// not, several channels and none chosen (the cause names --channel and
    /// channel=), a coding the readers do not decode (CSampleDecoder::CodingOf).
    CString Refusal() const;
    /// Why the samples cannot be given as stored, 16 bits each (zoqain
    /// decode, zoqain.samples), or "": a source of more than 16 bits a
    /// sample, which that would cut (convert reads it on the 16-bit scale);
    /// a channel (1-based; 0 for none chosen) the file does not have; else
    /// the refusal.
    CString StoredRefusal(int nChannel) const;
    /// The bytes of 16-bit samples the component reads: the header's length,
    /// cut to what the file holds and to what the component can count; for
    /// a file read decoded (one channel of several, another coding than
    /// 16-bit PCM), two for each whole frame of that.
    uint64_t ReadableBytes() const;
    /// The sample bytes a reader may make room for before reading: the
    /// readable bytes, but for a shorten stream, whose header's count only
    /// decoding checks, no more than kShortenRoom times the length of its
    /// file, strPath (opened for that alone); room beyond that grows as the
    /// samples arrive.
    uint64_t RoomBytes(const CString& strPath) const;
    /// How many times its file's bytes a shorten stream's samples are made
    /// room for at first: a ratio beyond any that speech reaches.
    static const uint64_t kShortenRoom = 16;
    /// The frames the file holds as the component reads it: the readable
    /// bytes in whole frames (a mono 16-bit file's samples); what a copy
    /// of the file block by block keeps of its blocks. 0 without a frame size.
    uint64_t Frames() const;
    /// The duration of the whole frames the file holds, in seconds, from
    /// the rate and the frame size (a compressed format's from its byte rate).
    double Seconds() const;
    /// A file that holds less than its header says ("truncated: ...") or
    /// more than the component can count, with both lengths; "" otherwise.
    CString Shortfall() const;
    /// What a reader of the file should be warned of: the shortfall and the
    /// bytes then read, or "no sample data" for a file without a whole
    /// sample; "" otherwise.
    CString Warning() const;
    /// How the readers read the file where that is not as it is stored:
    /// for a SPHERE file "fields read by name", "big-endian, swapped",
    /// "shorten, decoded"; for any "24-bit PCM, read on the 16-bit scale"
    /// (32-bit PCM and float likewise), "u-law, expanded to 16-bit" (A-law
    /// likewise), "8-bit PCM, scaled to 16-bit", "channel 2 of 2"; joined
    /// by ", "; "" otherwise.
    CString Reading() const;
    /// The reading, "refused: " and the refusal, the shortfall, joined by
    /// "; "; "" for a TIMIT-layout or WAVE file read whole as it is meant.
    CString Note() const;
    /// Why a block of dwBufferTime ms at dwSampleRate cannot be made for the
    /// file, or "": a block larger than both the file's data (as its header
    /// states it, but no more than it holds) and kMostBlockBytes, so that a
    /// header claiming an absurd rate or size cannot take the memory. A
    /// shorten stream's data is bounded so by the room RoomBytes allows its
    /// file, strPath, where that is given.
    CString BlockCause(DWORD dwBufferTime, DWORD dwSampleRate, const CString& strPath = CString()) const;
    /// Why a part of the data cannot be read, or "": an offset or a count
    /// given for a file that is not WAVE, an offset or count not below
    /// kRangeLimit or not whole 16-bit samples, an offset not inside the
    /// readable bytes. The names are the caller's words for the two.
    CString RangeCause(uint64_t nOffset, uint64_t nCount, BOOL bOffsetGiven, BOOL bCountGiven,
                       LPCTSTR pszOffset = "offset", LPCTSTR pszCount = "count") const;

    /// Why strPath cannot be read as a sound file, in the words users know
    /// from other tools: "No such file or directory", "Is a directory",
    /// "Permission denied", "empty file", "a pipe, which cannot be
    /// positioned", a name longer than the component takes, a container
    /// that is not read named by its first bytes ("an RF64 file", "a Wave64
    /// file", "a big-endian RIFX file"), or what its first bytes show it is
    /// not, taken by the component's own rule
    /// (CFileFacts::TypeOf). Asked through the platform's buffered file
    /// calls, whose failure (and error number) is then the cause.
    static CString InputCause(const CString& strPath);
    /// The system's error number behind InputCause (ENOENT, EISDIR, EACCES,
    /// ...), or 0 when the file opens and the cause is its content.
    static int InputError(const CString& strPath);
    /// Why strPath cannot be written, or "" when it can (a pipe or a device
    /// always can); tried by a file created beside it and removed, so that
    /// the path and an existing file are left as they were.
    static CString OutputCause(const CString& strPath);
    /// Why the component's last open, write or close of strPath on this
    /// thread failed: the name's length beyond what the component takes, the
    /// WAVE file's size limit, or the system's own words ("No space left on
    /// device"); "cannot be written" when the system gave none.
    static CString WriteCause(const CString& strPath);
    /// TRUE when the component's last write on this thread was refused whole
    /// at the WAVE file's size limit (2 GiB): the recording is then complete
    /// up to there, and may end cleanly.
    static BOOL SizeLimitReached();
    /// Why writing strOutput would destroy strInput before it is read (the
    /// two name one file), or "".
    static CString SameFileCause(const CString& strInput, const CString& strOutput);

    /// \cond
private:
    bool Streamed() const;
    bool Decoded() const;
    uint64_t HeldOfStated() const;
    bool FrameContradicts() const;

    ZOQFILEFACTS m_facts;
    int m_nChannel;
    /// \endcond
};
