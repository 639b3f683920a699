// zoqain: the command-line calling program of the ZOQAin32 component.
#include <string>
#include <vector>

#include "CommandTable.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    return CCommandTable().Main(words);
}
