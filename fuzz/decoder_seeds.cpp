// Writes the decoder fuzz target's seed inputs: one file per generated
// encoding of every table form (mode byte first), into a folder.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/disassembler/encoding_generator.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    unsigned written = 0;
    for (int mode : {5, 6, 7}) {
        for (const auto& g : vexilor::test::GenerateEncodings(mode)) {
            std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(written++), std::ios::binary);
            out.put(static_cast<char>(mode - 5));
            out.write(reinterpret_cast<const char*>(g.bytes.data()), static_cast<std::streamsize>(g.bytes.size()));
        }
    }
    std::printf("%u seeds\n", written);
    return 0;
}
