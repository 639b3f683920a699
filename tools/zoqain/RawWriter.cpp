#include "RawWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "CommandError.h"

CRawWriter::CRawWriter(const std::string& strPath) : m_strPath(strPath), m_pFile(std::fopen(strPath.c_str(), "wb"))
{
    if (m_pFile == nullptr)
        throw CCommandError("zoqain: " + strPath + ": " + std::strerror(errno));
}

CRawWriter::~CRawWriter()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

void CRawWriter::Write(const CZOQSession::Block& block)
{
    const int nSize = block.size();
    std::vector<unsigned char>& bytes = m_bytes;
    bytes.resize(static_cast<size_t>(nSize) * 4);
    for (int i = 0; i < nSize; ++i) {
        uint32_t nBits;
        std::memcpy(&nBits, block.begin() + i, 4);
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(i) * 4 + b] = static_cast<unsigned char>(nBits >> (8 * b));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_pFile) != bytes.size())
        throw CCommandError("zoqain: " + m_strPath + ": " + std::strerror(errno));
}

void CRawWriter::Close()
{
    std::FILE* pFile = m_pFile;
    m_pFile = nullptr;
    if (pFile != nullptr && std::fclose(pFile) != 0)
        throw CCommandError("zoqain: " + m_strPath + ": " + std::strerror(errno));
}
