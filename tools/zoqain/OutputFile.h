// A file zoqain writes besides a recording (--raw, --svg): it grows beside
// what its path names and takes that place only when the run has succeeded
// (Commit); a run that fails leaves the old file as it was and nothing beside
// it. Every failure is a CCommandError with the system's cause.
#pragma once

#include <string>

#include "win/Mmio.h"

class COutputFile {
public:
    explicit COutputFile(const std::string& strPath);
    // Removes the file unless it was committed.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    void Write(const void* pBytes, size_t nBytes);
    // Puts the file in its place and closes it.
    void Commit();

private:
    [[noreturn]] void Fail() const;

    std::string m_strPath;
    HMMIO m_hmmio;
};
