// Draws the program's button glyphs and icons: reads the pixel-art files under
// resources/art and writes them as BMP files (and the desktop's icons as PNGs).
//
//   glyphgen ART_DIR OUT_DIR          write what changed
//   glyphgen --check ART_DIR OUT_DIR  only tell whether the written files are current
//
// ART_DIR/glyphs/bnPaint.art becomes OUT_DIR/glyphs/bnPaint.bmp. resources/art/README.md
// describes the art-file format.

#include "ArtFile.h"

#include "BmpReader.h"
#include "BmpWriter.h"
#include "Image.h"
#include "PaintError.h"
#include "PixelFormat.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace art;

// The picture as it would be read back, to catch a file the program would not show as drawn.
void CheckReadsBack(const Art& art, const painting::Image& image, const std::vector<std::uint8_t>& bytes)
{
    const painting::Image decoded = painting::bmp::DecodeBmp(bytes);
    bool same = decoded.Width() == image.Width() && decoded.Height() == image.Height()
             && decoded.Format().bitsPerPixel == image.Format().bitsPerPixel;
    for (int y = 0; same && y < image.Height(); ++y)
        same = std::equal(image.Row(y), image.Row(y) + image.Width(), decoded.Row(y));
    if (!same)
        throw ArtError(art.source.string() + ": the BMP written does not read back as drawn");
}

// The desktop wants a real alpha channel: the transparent colour becomes clear. Whole-number
// scaling keeps every pixel a sharp square.
QImage DesktopIcon(const painting::Image& image, const Png& png)
{
    QImage icon(png.canvasWidth, png.canvasHeight, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    const TColor key = image.Pixel(0, image.Height() - 1);
    const int left = (png.canvasWidth - image.Width() * png.scale) / 2;
    const int top = (png.canvasHeight - image.Height() * png.scale) / 2;
    for (int y = 0; y < image.Height() * png.scale; ++y) {
        auto* line = reinterpret_cast<QRgb*>(icon.scanLine(top + y)) + left;
        for (int x = 0; x < image.Width() * png.scale; ++x) {
            const TColor c = image.Pixel(x / png.scale, y / png.scale);
            line[x] =
                c == key ? qRgba(0, 0, 0, 0) : qRgb(painting::RedOf(c), painting::GreenOf(c), painting::BlueOf(c));
        }
    }
    return icon;
}

std::optional<std::vector<std::uint8_t>> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw ArtError(path.string() + ": cannot be written");
}

bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb l = left.pixel(x, y), r = right.pixel(x, y);
            if (l != r && !(qAlpha(l) == 0 && qAlpha(r) == 0))
                return false;
        }
    return true;
}

struct Run {
    bool check = false;
    int stale = 0;
    int written = 0;
};

void Emit(Run& run, const fs::path& path, const std::vector<std::uint8_t>& bytes, bool current)
{
    if (current)
        return;
    if (run.check) {
        std::cerr << path.string() << " is not what its art file draws\n";
        ++run.stale;
        return;
    }
    WriteFile(path, bytes);
    std::cout << "wrote " << path.string() << "\n";
    ++run.written;
}

void Generate(Run& run, const fs::path& artFile, const fs::path& artRoot, const fs::path& outRoot)
{
    const Art art = ReadArt(artFile);
    for (const auto& [c, entry] : art.legend)
        if (!entry.used)
            std::cerr << artFile.string() << ":" << entry.line << ": warning: '" << c << "' is not used\n";

    const painting::Image image = Draw(art);
    if (art.bmp) {
        const std::vector<std::uint8_t> bmp = painting::bmp::EncodeBmp(image);
        CheckReadsBack(art, image, bmp);
        const fs::path bmpPath = outRoot / fs::relative(artFile, artRoot).replace_extension(".bmp");
        Emit(run, bmpPath, bmp, ReadFile(bmpPath) == bmp);
    }

    for (const Png& png : art.pngs) {
        const QImage icon = DesktopIcon(image, png);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        if (!icon.save(&buffer, "PNG"))
            throw ArtError(artFile.string() + ": the PNG cannot be encoded");
        const fs::path pngPath = outRoot / png.path;
        // PNG bytes depend on the zlib at hand; what matters is the pixels.
        const QImage existing(QString::fromStdString(pngPath.string()), "PNG");
        Emit(run, pngPath, std::vector<std::uint8_t>(encoded.begin(), encoded.end()),
             !existing.isNull() && SamePixels(existing, icon));
    }
}

int Usage()
{
    std::cerr << "usage: glyphgen [--check] ART_DIR OUT_DIR\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    Run run;
    if (!args.empty() && args.front() == "--check") {
        run.check = true;
        args.erase(args.begin());
    }
    if (args.size() != 2)
        return Usage();
    const fs::path artRoot = args[0], outRoot = args[1];

    try {
        std::vector<fs::path> artFiles;
        for (const auto& entry : fs::recursive_directory_iterator(artRoot))
            if (entry.is_regular_file() && entry.path().extension() == ".art")
                artFiles.push_back(entry.path());
        std::sort(artFiles.begin(), artFiles.end());
        if (artFiles.empty()) {
            std::cerr << "glyphgen: no .art files in " << artRoot.string() << "\n";
            return 1;
        }
        for (const fs::path& artFile : artFiles)
            Generate(run, artFile, artRoot, outRoot);
    } catch (const ArtError& error) {
        std::cerr << error.what() << "\n";
        return 1;
    } catch (const painting::PaintError& error) {
        std::cerr << "glyphgen: " << error.what() << "\n";
        return 1;
    } catch (const fs::filesystem_error& error) {
        std::cerr << "glyphgen: " << error.what() << "\n";
        return 1;
    }

    if (run.check) {
        if (run.stale > 0) {
            std::cerr << "run the 'glyphs' target to draw them again\n";
            return 1;
        }
        return 0;
    }
    if (run.written == 0)
        std::cout << "glyphs and icons are current\n";
    return 0;
}
