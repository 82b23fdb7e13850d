// libFuzzer target: decoding is total. Any bytes decode to one of the
// result codes without reading outside them, failures leave the record
// untouched, and a decoded instruction depends only on its own bytes.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decoder_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = vexilor::fuzz::CheckDecode(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "decoder property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
