// Writes the test fixtures into a folder as the fuzzer's starting corpus:
// bmp_seeds FOLDER.
#include "BmpFixtures.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int written = 0;
    for (const bmptest::SampleFile& sample : bmptest::SampleFiles()) {
        const std::string path = std::string(argv[1]) + "/seed_" + sample.name + ".bmp";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(sample.bytes.data()), std::streamsize(sample.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d seed files in %s\n", written, argv[1]);
    return 0;
}
