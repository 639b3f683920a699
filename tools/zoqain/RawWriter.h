// The file of "zoqain blocks --raw": every delivered float, in order, as
// little-endian 32-bit IEEE values and nothing else.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "component/ZOQSession.h"

class CRawWriter {
public:
    // Throws CCommandError when the file cannot be created.
    explicit CRawWriter(const std::string& strPath);
    ~CRawWriter();
    CRawWriter(const CRawWriter&) = delete;
    CRawWriter& operator=(const CRawWriter&) = delete;

    // Throws CCommandError when the write fails.
    void Write(const CZOQSession::Block& block);
    void Close();

private:
    std::string m_strPath;
    std::FILE* m_pFile;
    std::vector<unsigned char> m_bytes;  // one block, reused
};
