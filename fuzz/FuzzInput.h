// The readers take file names: each input is written to one scratch file.
#pragma once

#include <cstddef>
#include <cstdint>

// The path of this process's scratch file, holding exactly the given bytes.
const char* WriteFuzzInput(const uint8_t* pData, size_t nSize);
