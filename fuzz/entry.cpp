// libFuzzer entry of one fuzz target; FCC_FUZZ_BODY names its body.
#include <cstddef>
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fcc::fuzz::FCC_FUZZ_BODY(fcc::fuzz::Input(data, size));
    return 0;
}
