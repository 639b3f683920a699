#include "afx/Memory.h"

#include <cstdint>
#include <cstdlib>

#include "afx/MemoryException.h"
#include "win/FaultInjection.h"

void* AfxAllocMemory(size_t nBytes)
{
    if (zoq::fault::ShouldFail("Allocate"))
        AfxThrowMemoryException();
    // No object can be larger than half the address space; asking the heap for
    // more only makes some allocators abort instead of failing.
    if (nBytes > static_cast<size_t>(PTRDIFF_MAX))
        AfxThrowMemoryException();
    void* p = std::malloc(nBytes != 0 ? nBytes : 1);
    if (p == nullptr)
        AfxThrowMemoryException();
    return p;
}

void AfxFreeMemory(void* p)
{
    std::free(p);
}
