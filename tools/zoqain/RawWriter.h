// The file of "zoqain blocks --raw": every delivered float, in order, as
// little-endian 32-bit IEEE values and nothing else. It takes the place of
// what its path names only when the run succeeds.
#pragma once

#include <string>
#include <vector>

#include "OutputFile.h"
#include "component/ZOQSession.h"

class CRawWriter {
public:
    // Throws CCommandError when the file cannot be created.
    explicit CRawWriter(const std::string& strPath);

    // Throws CCommandError when the write fails.
    void Write(const CZOQSession::Block& block);
    // Puts the file in its place; throws CCommandError when that fails.
    void Close();

private:
    COutputFile m_file;
    std::vector<unsigned char> m_bytes;  // one block, reused
};
