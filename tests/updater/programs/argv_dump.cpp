// Prints the arguments it received, one "ARG=<argument>" per line, its own name included.
#include <cstdio>

int main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        std::printf("ARG=%s\n", argv[i]);
    }
    return 0;
}
