/// \file
/// The one exception a session throws.
#pragma once

#include <stdexcept>
#include <string>

#include "component/ZOQSessionEnd.h"

/// A session's failure: the file it concerns ("" for the sound card alone),
/// the cause in plain words, the component's own text, and, for a failure
/// that ended a run, how it ended. what() is "FILE: cause", then the
/// component's text on a line of its own. Any thread may read it.
class ZOQ_API CZOQSessionError : public std::runtime_error {
public:
    /// A failure concerning strFile for strCause, with the component's text
    /// strComponentText (each may be ""); end is the run's end, if it ended.
    CZOQSessionError(const std::string& strFile, const std::string& strCause, const std::string& strComponentText,
                     const CZOQSessionEnd& end = CZOQSessionEnd());
    /// The file the failure concerns; "" when none does.
    const std::string& File() const { return m_strFile; }
    /// The cause in plain words, e.g. "No such file or directory"; "" when the component's text says all.
    const std::string& Cause() const { return m_strCause; }
    /// The component's own text, e.g. "CZOQAudioInput::Start(): Samplerate mismatch."; "" when it has none.
    const std::string& ComponentText() const { return m_strComponentText; }
    /// The end of the run this failure ended; of kind Running when it came before or outside a run.
    const CZOQSessionEnd& End() const { return m_end; }

private:
    static std::string Message(const std::string& strFile, const std::string& strCause,
                               const std::string& strComponentText);

    std::string m_strFile;
    std::string m_strCause;
    std::string m_strComponentText;
    CZOQSessionEnd m_end;
};
