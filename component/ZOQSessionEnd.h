/// \file
/// How a session's run ended: the kind of end and the texts that tell why.
#pragma once

#include <string>

#include "win/WinTypes.h"

/// The end of a session's run: the data ran out, a read failed, the sound
/// card failed, or the caller stopped it. Holds the component's error text
/// and the sound driver's text as they stood when the run ended. A plain
/// value: any thread may read a copy.
class ZOQ_API CZOQSessionEnd {
public:
    /// What ended the run.
    enum Kind {
        Running,  ///< The run has not ended yet.
        EndOfData,  ///< The file, or the played data, ran out.
        ReadFailed,  ///< A read of the input failed: the blocks before it are not the whole file.
        CardFailed,  ///< The sound card failed, would not stop, or closed by itself.
        Stopped  ///< The caller stopped the run (Stop, Close, or a request from another thread).
    };

    /// A run that has not ended.
    CZOQSessionEnd();
    /// An end of kind nKind with the component's and the driver's texts.
    CZOQSessionEnd(Kind nKind, const std::string& strComponentText, const std::string& strDriverText);

    /// The kind of end.
    Kind GetKind() const { return m_nKind; }
    /// TRUE for an end that lost data or failed: ReadFailed and CardFailed.
    bool IsFailure() const { return m_nKind == ReadFailed || m_nKind == CardFailed; }
    /// The component's error text when the run ended, e.g.
    /// "CZOQAudioInput::ContFileInput(): End of file reached.".
    const std::string& ComponentText() const { return m_strComponentText; }
    /// The sound driver's own text when the card failed; "" otherwise.
    const std::string& DriverText() const { return m_strDriverText; }
    /// "running", "end of data", "read failed", "card failed" or "stopped".
    const char* KindName() const;

private:
    Kind m_nKind;
    std::string m_strComponentText;
    std::string m_strDriverText;
};
