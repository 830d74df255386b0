#include "ArtFile.h"

#include "PixelFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

namespace art {

namespace {

struct NamedColor {
    std::string_view name;
    TColor color;
};

// The classic 16 colours, in the order of a 4-bit colour table.
constexpr NamedColor kClassic[16] = {
    {"black", painting::RGB(0, 0, 0)},      {"maroon", painting::RGB(128, 0, 0)},
    {"green", painting::RGB(0, 128, 0)},    {"olive", painting::RGB(128, 128, 0)},
    {"navy", painting::RGB(0, 0, 128)},     {"purple", painting::RGB(128, 0, 128)},
    {"teal", painting::RGB(0, 128, 128)},   {"silver", painting::RGB(192, 192, 192)},
    {"grey", painting::RGB(128, 128, 128)}, {"red", painting::RGB(255, 0, 0)},
    {"lime", painting::RGB(0, 255, 0)},     {"yellow", painting::RGB(255, 255, 0)},
    {"blue", painting::RGB(0, 0, 255)},     {"fuchsia", painting::RGB(255, 0, 255)},
    {"aqua", painting::RGB(0, 255, 255)},   {"white", painting::RGB(255, 255, 255)},
};

std::vector<TColor> Palette16()
{
    std::vector<TColor> palette;
    for (const auto& entry : kClassic)
        palette.push_back(entry.color);
    return palette;
}

// The classic 16, a 6x6x6 cube (levels 00 33 66 99 CC FF, red slowest) and 24 greys
// 08, 12, .. F8 without 80, which the classic grey already is.
std::vector<TColor> Palette256()
{
    std::vector<TColor> palette = Palette16();
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette.push_back(painting::RGB(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
    for (int level = 8; level <= 248; level += 10)
        if (level != 128)
            palette.push_back(painting::RGB(std::uint8_t(level), std::uint8_t(level), std::uint8_t(level)));
    return palette;
}

std::string HexOf(TColor color)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (std::uint8_t channel : {painting::RedOf(color), painting::GreenOf(color), painting::BlueOf(color)}) {
        text += kDigits[channel >> 4];
        text += kDigits[channel & 15];
    }
    return text;
}

std::vector<std::string> Words(std::string_view line)
{
    std::istringstream in{std::string(line)};
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::optional<TColor> ParseColor(const std::string& text)
{
    for (const auto& entry : kClassic)
        if (text == entry.name)
            return entry.color;
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    for (std::size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
    return painting::RGB(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb));
}

std::optional<int> ParseNumber(std::string_view text)
{
    if (text.empty() || text.size() > 4
        || !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return std::stoi(std::string(text));
}

} // namespace

Art ReadArt(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw ArtError(path.string() + ": cannot be read");
    Art art;
    art.source = path;
    enum class Section { Header, Legend, Pixels } section = Section::Header;
    int lineNumber = 0;
    auto fail = [&](const std::string& message) {
        throw ArtError(path.string() + ":" + std::to_string(lineNumber) + ": " + message);
    };

    std::string line;
    while (std::getline(in, line)) {
        ++lineNumber;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;

        if (section == Section::Pixels) {
            if (int(art.rows.size()) == art.height)
                fail("more than " + std::to_string(art.height) + " rows");
            if (int(line.size()) != art.width)
                fail("row of " + std::to_string(line.size()) + " pixels, the image is " + std::to_string(art.width)
                     + " wide");
            for (char c : line) {
                auto entry = art.legend.find(c);
                if (entry == art.legend.end())
                    fail(std::string("'") + c + "' is not in the legend");
                entry->second.used = true;
            }
            art.rows.push_back(line);
            continue;
        }

        const std::vector<std::string> words = Words(line);
        if (words[0] == "legend" && words.size() == 1) {
            if (section != Section::Header)
                fail("a second legend");
            if (art.width == 0)
                fail("the legend comes after the size");
            if (art.depth == 0)
                fail("the legend comes after the depth");
            section = Section::Legend;
            continue;
        }
        if (words[0] == "pixels" && words.size() == 1) {
            if (section != Section::Legend || art.legend.empty())
                fail("pixels before the legend");
            section = Section::Pixels;
            continue;
        }

        if (section == Section::Legend) {
            if (words[0].size() != 1 || words.size() < 2)
                fail("a legend line is a character, a colour and, if you like, what it paints");
            const char c = words[0][0];
            if (c == '#')
                fail("'#' starts a comment and cannot stand for a colour");
            if (art.legend.count(c))
                fail(std::string("'") + c + "' is in the legend twice (line " + std::to_string(art.legend[c].line)
                     + ")");
            const auto color = ParseColor(words[1]);
            if (!color)
                fail("'" + words[1] + "' is neither one of the 16 colour names nor #RRGGBB");
            art.legend[c] = {*color, lineNumber, false};
            continue;
        }

        auto parseSize = [&](const std::string& text) -> std::optional<std::pair<int, int>> {
            const auto x = text.find('x');
            if (x == std::string::npos)
                return std::nullopt;
            const auto width = ParseNumber(std::string_view(text).substr(0, x));
            const auto height = ParseNumber(std::string_view(text).substr(x + 1));
            if (!width || !height || *width < 1 || *height < 1 || *width > 256 || *height > 256)
                return std::nullopt;
            return std::pair{*width, *height};
        };
        if (words[0] == "size" && words.size() == 2) {
            const auto size = parseSize(words[1]);
            if (!size)
                fail("the size is WIDTHxHEIGHT, each 1 to 256");
            std::tie(art.width, art.height) = *size;
        } else if (words[0] == "depth" && words.size() == 2) {
            const auto depth = ParseNumber(words[1]);
            if (!depth || (*depth != 4 && *depth != 8 && *depth != 24))
                fail("the depth is 4 (16 colours), 8 (256 colours) or 24");
            art.depth = *depth;
        } else if (words[0] == "bmp" && words.size() == 2 && words[1] == "no") {
            art.bmp = false;
        } else if (words[0] == "png" && words.size() >= 2) {
            Png png;
            png.path = fs::path(words[1]).lexically_normal();
            if (png.path.is_absolute() || png.path.empty() || *png.path.begin() == "..")
                fail("the PNG goes inside the output folder");
            for (std::size_t i = 2; i < words.size(); i += 2) {
                if (i + 1 == words.size())
                    fail("'" + words[i] + "' wants a value");
                if (words[i] == "scale") {
                    const auto scale = ParseNumber(words[i + 1]);
                    if (!scale || *scale < 1 || *scale > 16)
                        fail("the scale is a whole number, 1 to 16");
                    png.scale = *scale;
                } else if (words[i] == "canvas") {
                    const auto size = parseSize(words[i + 1]);
                    if (!size)
                        fail("the canvas is WIDTHxHEIGHT, each 1 to 256");
                    std::tie(png.canvasWidth, png.canvasHeight) = *size;
                } else {
                    fail("'" + words[i] + "' is neither scale nor canvas");
                }
            }
            art.pngs.push_back(png);
        } else {
            fail("'" + line.substr(first) + "' is not a header line (size, depth, bmp, png) nor 'legend'");
        }
    }
    if (section != Section::Pixels)
        fail("no pixels");
    if (int(art.rows.size()) != art.height)
        fail("only " + std::to_string(art.rows.size()) + " of " + std::to_string(art.height) + " rows");
    for (Png& png : art.pngs) {
        if (png.canvasWidth == 0) {
            png.canvasWidth = art.width * png.scale;
            png.canvasHeight = art.height * png.scale;
        }
        if (png.canvasWidth < art.width * png.scale || png.canvasHeight < art.height * png.scale)
            throw ArtError(path.string() + ": " + png.path.string() + ": the scaled art does not fit its canvas");
    }
    if (!art.bmp && art.pngs.empty())
        throw ArtError(path.string() + ": draws neither a BMP nor a PNG");
    return art;
}

painting::Image Draw(const Art& art)
{
    painting::PixelFormat format;
    format.bitsPerPixel = art.depth;
    if (art.depth == 4)
        format.palette = Palette16();
    else if (art.depth == 8)
        format.palette = Palette256();
    const std::vector<TColor> palette = format.palette;

    // Colours the table holds twice (black in the cube too) take their first entry.
    std::map<char, std::uint8_t> indexOf;
    if (!palette.empty()) {
        for (const auto& [c, entry] : art.legend) {
            const auto found = std::find(palette.begin(), palette.end(), entry.color);
            if (found == palette.end()) {
                auto distance = [&](TColor c) {
                    const int dr = painting::RedOf(c) - painting::RedOf(entry.color);
                    const int dg = painting::GreenOf(c) - painting::GreenOf(entry.color);
                    const int db = painting::BlueOf(c) - painting::BlueOf(entry.color);
                    return dr * dr + dg * dg + db * db;
                };
                const TColor nearest = *std::min_element(palette.begin(), palette.end(),
                                                         [&](TColor a, TColor b) { return distance(a) < distance(b); });
                throw ArtError(art.source.string() + ":" + std::to_string(entry.line) + ": " + HexOf(entry.color)
                               + " is not in the " + std::to_string(palette.size()) + "-colour table; "
                               + "the nearest it holds is " + HexOf(nearest));
            }
            indexOf[c] = std::uint8_t(found - palette.begin());
        }
    }

    painting::Image image(art.width, art.height, std::move(format));
    for (int y = 0; y < art.height; ++y) {
        TColor* colors = image.Row(y);
        for (int x = 0; x < art.width; ++x) {
            const char c = art.rows[std::size_t(y)][std::size_t(x)];
            colors[x] = art.legend.at(c).color;
            if (!palette.empty())
                image.IndexRow(y)[x] = indexOf.at(c);
        }
    }
    return image;
}

} // namespace art
