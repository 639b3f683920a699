/// \file
/// The one exception a session throws.
#pragma once

#include <stdexcept>
#include <string>

#include "component/ZOQSessionEnd.h"

/// A session's failure: its kind, the file it concerns ("" for the sound
/// card alone), the cause in plain words, the system's error number where
/// there is one, the component's own text, and, for a failure that ended a
/// run, how it ended. what() is "FILE: cause", then the component's text on
/// a line of its own. A caller decides by Kind() and SystemError(), never by
/// the texts. Any thread may read it.
class ZOQ_API CZOQSessionError : public std::runtime_error {
public:
    /// What failed.
    enum ErrorKind {
        Refused,  ///< The session will not do it: a file the component would read wrongly, a bad argument, the same file as the input, a closed session, another thread.
        CannotOpen,  ///< The file to read cannot be opened or read as a WAVE or TIMIT file.
        ReadFailed,  ///< A read of the input failed during the run.
        WriteFailed,  ///< The file to write cannot be created, or a write or its completion failed.
        SizeLimit,  ///< A write was refused whole at the WAVE file's size limit (2 GiB).
        CardFailed,  ///< The sound card did not open, failed, would not stop, or closed by itself.
        Busy  ///< The sound card is held by another session of this thread.
    };

    /// A failure of kind nKind concerning strFile for strCause, with the
    /// component's text strComponentText (each may be ""), the system's
    /// error number nSystemError (0 when there is none) and the run's end,
    /// if it ended.
    CZOQSessionError(const std::string& strFile, const std::string& strCause, const std::string& strComponentText,
                     ErrorKind nKind, int nSystemError = 0, const CZOQSessionEnd& end = CZOQSessionEnd());
    /// The same, its kind taken from the run's end: ReadFailed or
    /// CardFailed for such an end, Refused otherwise.
    CZOQSessionError(const std::string& strFile, const std::string& strCause, const std::string& strComponentText,
                     const CZOQSessionEnd& end = CZOQSessionEnd());
    /// What failed.
    ErrorKind Kind() const { return m_nKind; }
    /// "refused", "cannot open", "read failed", "write failed", "size limit", "card failed" or "busy".
    const char* KindName() const;
    /// The system's error number behind the failure (ENOENT, ENOSPC, ...); 0 when there is none.
    int SystemError() const { return m_nSystemError; }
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

    ErrorKind m_nKind;
    int m_nSystemError;
    std::string m_strFile;
    std::string m_strCause;
    std::string m_strComponentText;
    CZOQSessionEnd m_end;
};
