// Prints the results of the good comparisons in a process that has done
// nothing else: what the hardening test expects after bad input.
#include <cstdio>
#include <exception>
#include <string>

#include "good_comparisons.h"

int main(int argc, char** argv) {
    try {
        const std::string sourceDir = argc > 1 ? argv[1] : FCC_SOURCE_DIR;
        const std::string results =
            fcc::fuzz::runGoodComparisons(fcc::fuzz::loadGoodImages(sourceDir));
        std::fputs(results.c_str(), stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fcc_fresh_compare: %s\n", error.what());
        return 2;
    }
}
