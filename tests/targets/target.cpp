// A small target process for the tests. It prints its process id and one
// line "ready", then waits until its standard input closes or it is killed.
#include <windows.h>

#include <cstdio>

int main() {
    std::printf("%lu\nready\n", static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(stdout);

    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof(buffer), &read, nullptr) && read != 0) {
    }
    return 0;
}
