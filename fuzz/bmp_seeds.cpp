// Writes the test fixtures into a folder as the fuzzer's starting corpus:
// bmp_seeds FOLDER.
#include "BmpFixtures.h"
#include "EmbeddedFixtures.h"
#include "PayloadWriters.h"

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
    // Embedded pictures: a header alone, and whole pictures of the kinds the decoders take.
    for (auto [name, compression, payload] : {
             std::tuple{"EmbeddedPngHead", bmptest::kPng, bmptest::PngHead(3, 2)},
             std::tuple{"EmbeddedJpegScans", bmptest::kJpeg, bmptest::JpegScans(3, 2, 3)},
             std::tuple{"EmbeddedJpegArithmetic", bmptest::kJpeg, bmptest::JpegArithmeticScans(3, 2, 3, 4)},
             std::tuple{"EmbeddedPngPalette", bmptest::kPng, bmptest::WritePng({"", PNG_COLOR_TYPE_PALETTE, 4}, 3, 2)},
             std::tuple{"EmbeddedPngInterlaced", bmptest::kPng,
                        bmptest::WritePng({"", PNG_COLOR_TYPE_RGB_ALPHA, 16, true}, 3, 2)},
             std::tuple{"EmbeddedPngGrey", bmptest::kPng,
                        bmptest::WritePng({"", PNG_COLOR_TYPE_GRAY, 2, false, true}, 3, 2)},
             std::tuple{"EmbeddedJpeg", bmptest::kJpeg, bmptest::WriteJpeg({"", JCS_RGB, JCS_YCbCr, 2, 2}, 3, 2)},
             std::tuple{"EmbeddedJpegProgressive", bmptest::kJpeg,
                        bmptest::WriteJpeg({"", JCS_RGB, JCS_YCbCr, 1, 1, true, true}, 3, 2)},
             std::tuple{"EmbeddedJpegCmyk", bmptest::kJpeg, bmptest::WriteJpeg({"", JCS_CMYK, JCS_YCCK}, 3, 2)},
         })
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
