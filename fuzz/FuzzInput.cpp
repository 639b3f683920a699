/*
 * Keeps one temporary file for the process, made on the first call and overwritten by each later
 * one, so the path returned holds only the newest input.
 */
#include "FuzzInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ScratchFile {
    std::string path;
    int fd = -1;

    ScratchFile()
    {
        // A RAM-backed folder where there is one, so the disk does not cap the pace.
        char name[] = "/dev/shm/zoqfuzz-XXXXXX";
        char fallback[] = "/tmp/zoqfuzz-XXXXXX";
        fd = mkstemp(name);
        char* chosen = name;
        if (fd < 0) {
            fd = mkstemp(fallback);
            chosen = fallback;
        }
        if (fd < 0) {
            perror("mkstemp");
            abort();
        }
        path = chosen;
    }
    // Runs at normal exit; abort skips it and leaves the file behind.
    ~ScratchFile()
    {
        close(fd);
        unlink(path.c_str());
    }
};

}  // namespace

const char* WriteFuzzInput(const uint8_t* pData, size_t nSize)
{
    static ScratchFile scratch;
    // Without the cut to zero, 3 bytes written over 10 would leave 7 old ones at the end.
    if (ftruncate(scratch.fd, 0) != 0 || pwrite(scratch.fd, pData, nSize, 0) != static_cast<ssize_t>(nSize))
        abort();
    return scratch.path.c_str();
}
