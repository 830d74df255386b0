// Writes the test fixtures into a folder as the fuzzer's starting corpus:
// bmp_seeds FOLDER.
#include "BmpFixtures.h"
#include "EmbeddedFixtures.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, bmptest::Bytes>> seeds;
    for (const bmptest::SampleFile& sample : bmptest::SampleFiles())
        seeds.emplace_back(sample.name, sample.bytes);
    // Embedded pictures: headers that fit the BMP, for the fuzzer's stand-in decoder.
    for (auto [name, compression, payload] : {std::tuple{"EmbeddedPng", bmptest::kPng, bmptest::PngHead(3, 2)},
                                              std::tuple{"EmbeddedJpeg", bmptest::kJpeg, bmptest::JpegScans(3, 2, 3)}})
        seeds.emplace_back(name, bmptest::EmbeddingFile(compression, payload, 3, 2));
    int written = 0;
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[1]) + "/seed_" + name + ".bmp";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%d seed files in %s\n", written, argv[1]);
    return 0;
}
