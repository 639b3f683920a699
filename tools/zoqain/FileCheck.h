// What the system says about a path, in the words users know from other
// tools ("No such file or directory", "Is a directory", "empty file"), and
// zoqain's one style for a failure that concerns a file:
// "zoqain: FILE: cause", then the component's own text on the next line.
#pragma once

#include <string>

class CFileCheck {
public:
    // Why FILE cannot be read as a sound file.
    static std::string InputCause(const std::string& strPath);
    // Why FILE cannot be written, or "" when it can; leaves no new file behind.
    static std::string OutputCause(const std::string& strPath);
    // Why the component's last open, write or close of FILE failed: the name's
    // length beyond what the component takes, the WAVE file's size limit, or
    // the system's own words ("No space left on device").
    static std::string WriteCause(const std::string& strPath);
    // Whether the component's last write was refused whole at the WAVE
    // file's size limit, the recording being complete up to there.
    static bool SizeLimitReached();
    // "zoqain: FILE: cause" and, when there is one, the component's text.
    static std::string Message(const std::string& strPath, const std::string& strCause,
                               const std::string& strComponentText = "");
    // Throws CCommandError when FILE cannot be written.
    static void RequireWritable(const std::string& strPath);
    // Throws CCommandError when the two paths name one file: writing the
    // output would destroy the input before it is read.
    static void RequireDistinct(const std::string& strInput, const std::string& strOutput);
};
