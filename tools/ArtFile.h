// The pixel-art files under resources/art: read, checked, and drawn as a picture of the
// depth they ask for. resources/art/README.md describes the format.
#pragma once

#include "Image.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace art {

namespace fs = std::filesystem;
using painting::TColor;

class ArtError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LegendEntry {
    TColor color = 0;
    int line = 0;
    bool used = false;
};

// A PNG drawn from the art: each pixel a square of scale x scale, centred on a clear canvas.
struct Png {
    fs::path path; // relative to the output folder
    int scale = 1;
    int canvasWidth = 0; // 0: just the scaled art
    int canvasHeight = 0;
};

struct Art {
    fs::path source;
    int width = 0;
    int height = 0;
    int depth = 0;
    bool bmp = true;
    std::vector<Png> pngs;
    std::map<char, LegendEntry> legend;
    std::vector<std::string> rows;
};

// Throws ArtError naming the file and line of a fault.
Art ReadArt(const fs::path& path);
// Throws ArtError for a colour the art's depth cannot hold exactly.
painting::Image Draw(const Art& art);

} // namespace art
