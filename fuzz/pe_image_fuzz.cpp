// libFuzzer target: the PE reader on arbitrary bytes. Every operation and
// both walks run; nothing may read outside the bytes, every pointer handed
// out lies inside them, and the results follow the format's arithmetic.
#include <cstdio>
#include <cstdlib>

#include "fuzz/pe_image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = vexilor::fuzz::CheckPeImage(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "PE reader property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
