// The C++ side of the Python benchmark: every block of a file through the
// component in file input mode, driven by the library's session as a calling
// program drives it. Prints the blocks and the seconds they took.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "component/ZOQSession.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zoqain_block_rate FILE MS\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    long long nBlocks = 0;
    float fSeen = 0;
    try {
        CZOQSession session(argv[1], static_cast<DWORD>(std::atol(argv[2])));
        while (auto block = session.Next()) {
            fSeen += block.begin()[0];
            ++nBlocks;
        }
    } catch (const CZOQSessionError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld %.6f %g\n", nBlocks, elapsed.count(), static_cast<double>(fSeen));
    return 0;
}
