// libFuzzer target: the address-expression evaluator on any text. Every
// input ends in true or false with a message of at most 99 characters,
// never a crash, an out-of-bounds read or unbounded recursion; see
// expression_checks.h for every property.
#include <cstdio>
#include <cstdlib>

#include "fuzz/expression_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = vexilor::fuzz::CheckExpression(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "expression property failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
