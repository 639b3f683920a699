/*
 * Prints the root mean square of each block a session yields for the first argument, one line per
 * block; a session error ends it with status 1.
 */
#include <cmath>
#include <cstdio>
#include "component/ZOQSession.h"

int main(int argc, char** argv) try {
    CZOQSession session(argc > 1 ? argv[1] : "");
    while (auto block = session.Next()) {
        double dSquares = 0;
        for (double dSample : block)
            dSquares += dSample * dSample;
        std::printf("%.1f\n", std::sqrt(dSquares / block.size()));
    }
} catch (const CZOQSessionError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
