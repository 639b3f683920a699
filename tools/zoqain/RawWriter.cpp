/*
 * Spreads each block's floats into bytes in a reused buffer and passes them to an output file that
 * Close commits.
 */
#include "RawWriter.h"

#include <cstdint>
#include <cstring>

CRawWriter::CRawWriter(const std::string& strPath) : m_file(strPath) {}

void CRawWriter::Write(const CZOQSession::Block& block)
{
    const int nSize = block.size();
    std::vector<unsigned char>& bytes = m_bytes;
    bytes.resize(static_cast<size_t>(nSize) * 4);
    for (int i = 0; i < nSize; ++i) {
        uint32_t nBits;
        std::memcpy(&nBits, block.begin() + i, 4);
        // Shifting puts the lowest byte first on any host: 1.0f, bits 0x3F800000, becomes 00 00 80
        // 3F.
        for (int b = 0; b < 4; ++b)
            bytes[static_cast<size_t>(i) * 4 + b] = static_cast<unsigned char>(nBits >> (8 * b));
    }
    m_file.Write(bytes.data(), bytes.size());
}

void CRawWriter::Close()
{
    m_file.Commit();
}
