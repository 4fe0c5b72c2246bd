// The sample product the demo updates: prints its version, then every argument it was
// started with (its own name included), one per line, as the relaunch delivers them.
#include <cstdio>

#ifndef SAMPLE_PRODUCT_VERSION
#error "SAMPLE_PRODUCT_VERSION must name the product's version"
#endif

int main(int argc, char** argv)
{
    std::printf("Corvane Sample %s\n", SAMPLE_PRODUCT_VERSION);
    for (int i = 0; i < argc; ++i) {
        std::printf("  argv[%d] = %s\n", i, argv[i]);
    }
    return 0;
}
