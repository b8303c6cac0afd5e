// Process entry: the interface (window or headless) or one of the command-line front ends.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::puts("usage: tonesmith [--home DIR] [--music-dir DIR] [--device NAME] [--system-version N]\n"
                      "       tonesmith --headless --script FILE [--real-time]\n"
                      "       tonesmith make SONG --from T --to T [--fade] [--text-tone] [--home DIR]\n"
                      "       tonesmith library [--music-dir DIR]");
            return 0;
        }
    }
    std::fputs("tonesmith: not built yet\n", stderr);
    return 1;
}
