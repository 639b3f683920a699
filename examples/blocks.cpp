// blocks: prints every block of a WAVE or TIMIT file with its RMS level, and
// how the input ended. The session drives the component through its
// messages; the program only asks for the next block.
#include <cmath>
#include <cstdio>

#include "component/ZOQSession.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: blocks FILE.wav|FILE.sph\n");
        return 2;
    }
    try {
        CZOQSession session(argv[1], 100);
        const ZOQFILEFACTS& facts = session.Facts();
        std::printf("%s: %u Hz, %u bytes of %u-byte samples\n", argv[1], facts.dwSampleRate, facts.dwNumBytes,
                    facts.dwBytesPerSample);
        int nBlocks = 0;
        while (auto block = session.Next()) {
            double dSum = 0;
            for (float fSample : block)
                dSum += double(fSample) * fSample;
            std::printf("block %d: %d samples, RMS %.1f\n", ++nBlocks, block.size(), std::sqrt(dSum / block.size()));
        }
        std::printf("%s\n", session.End().KindName());
    } catch (const CZOQSessionError& error) {
        std::fprintf(stderr, "blocks: %s\n", error.what());
        return 1;
    }
    return 0;
}
