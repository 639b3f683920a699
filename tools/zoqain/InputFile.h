// A sound file a command reads: a path, or "-" for standard input. The
// library's readers go back and forth in a file, which a pipe cannot, so
// standard input is first read to its end into a temporary file (in
// TMPDIR) that goes with the object, or with the process however it ends.
// Messages name it "standard input".
#pragma once

#include <string>

#include "win/Mmio.h"

class CInputFile {
public:
    // Spools standard input for "-"; throws CCommandError when it cannot be kept.
    explicit CInputFile(const std::string& strOperand);
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    // What the library reads.
    const std::string& Path() const { return m_strPath; }
    // What messages call it: the operand, or "standard input".
    const std::string& Name() const { return m_hSpool != NULL ? m_strName : m_strPath; }
    // strText with the spooled file's path, wherever the library named it,
    // told as "standard input".
    static std::string InWords(std::string strText);

private:
    std::string m_strPath;
    std::string m_strName;  // only for standard input: a file's name is its path
    HMMIO m_hSpool = NULL;
};
