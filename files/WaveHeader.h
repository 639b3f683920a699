/// \file
/// The one reading of a RIFF WAVE file's header: the RIFF chunk, its first
/// format chunk, the data chunk after that. The WAVE reader opens its files
/// through it and the file facts report what it read, so both take the same
/// chunks, the same fields and the same refusals.
#pragma once

#include "win/Mmio.h"

/// The fields of a WAVE format chunk.
struct WAVEFORMATFIELDS {
    WORD wFormatTag;  ///< the tag as written (0xFFFE for an extensible format)
    WORD wCoding;  ///< the coding: the tag, or an extensible format's sub-format tag
    WORD wChannels;  ///< channels per frame
    DWORD dwSampleRate;  ///< frames per second
    DWORD dwAvgBytesPerSec;  ///< the format's byte rate
    WORD wBlockAlign;  ///< bytes of one frame
    WORD wBitsPerSample;  ///< bits of one sample of one channel (0 in a 14-byte format)
    WORD wValidBits;  ///< an extensible format's valid bits, else wBitsPerSample

    /// TRUE when every field is the same.
    bool operator==(const WAVEFORMATFIELDS& other) const;
};

/// One WAVE header as read. Any thread; one object serves one reading.
class ZOQ_API CWaveHeader {
public:
    /// Nothing read yet.
    CWaveHeader();

    /// Reads the header from the handle's start and leaves the position at
    /// the first data byte. FALSE where the file is refused: no RIFF chunk
    /// of form WAVE, no format chunk inside it, a format shorter than 14
    /// bytes or longer than the file, no channels, or no data chunk after
    /// the format (an empty one is a file of no samples).
    BOOL Read(HMMIO hmmio);
    /// TRUE when a format chunk after the first, inside the RIFF chunk, says
    /// otherwise than the first (which the reader uses). The position is
    /// then anywhere.
    BOOL LaterFormatDiffers(HMMIO hmmio) const;

    /// The format's fields.
    const WAVEFORMATFIELDS& GetFormat() const { return m_format; }
    /// The RIFF chunk.
    const MMCKINFO& GetRiffChunk() const { return m_ckRiff; }
    /// The first format chunk.
    const MMCKINFO& GetFormatChunk() const { return m_ckFormat; }
    /// The data chunk.
    const MMCKINFO& GetDataChunk() const { return m_ckData; }
    /// The bytes of one sample of one channel as the reader counts them:
    /// the frame's bytes over its channels.
    DWORD GetBytesPerSample() const { return m_format.wBlockAlign / m_format.wChannels; }
    /// The whole frames the data chunk states.
    DWORD GetFrames() const;

    /// \cond
private:
    WAVEFORMATFIELDS m_format;
    MMCKINFO m_ckRiff;
    MMCKINFO m_ckFormat;
    MMCKINFO m_ckData;
    /// \endcond
};
