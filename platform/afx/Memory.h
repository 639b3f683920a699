/// \file
/// The one allocation path of the class library and of the libraries built on
/// it: an allocation that fails throws the class library's memory exception.
/// Fault point "Allocate". Every function is safe from any thread.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "win/WinTypes.h"

/// Allocates nBytes (at least one); throws CMemoryException* instead of giving null.
ZOQ_API void* AfxAllocMemory(size_t nBytes);
/// Frees what AfxAllocMemory gave; NULL is ignored.
ZOQ_API void AfxFreeMemory(void* p);

/// An array of n trivially constructible elements, uninitialised; an n whose
/// byte size overflows is an out-of-memory (CMemoryException*).
template <class T>
T* AfxNewArray(size_t n)
{
    static_assert(std::is_trivially_default_constructible<T>::value, "plain elements only");
    if (n > static_cast<size_t>(-1) / sizeof(T))
        return static_cast<T*>(AfxAllocMemory(static_cast<size_t>(-1)));
    return static_cast<T*>(AfxAllocMemory(n * sizeof(T)));
}

/// Frees an array of AfxNewArray; NULL is ignored.
template <class T>
void AfxDeleteArray(T* p)
{
    AfxFreeMemory(p);
}
