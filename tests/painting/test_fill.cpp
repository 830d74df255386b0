// The fill tool and the surface flood fill under it, checked on drawn fixtures and
// against a plain breadth-first fill on random and maze-like pictures.
#include "Bitmap.h"
#include "FillTool.h"
#include "PictureTest.h"
#include "TableTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace painting;

namespace {

using tabletest::PrintTo;
using tabletest::RowName;

constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;

TColor ColorOf(char c)
{
    switch (c) {
    case '#':
        return clBlack;
    case 'r':
        return kRed;
    case 'g':
        return kGreen;
    default:
        return clWhite;
    }
}

char CharOf(TColor color)
{
    switch (color) {
    case clBlack:
        return '#';
    case kRed:
        return 'r';
    case kGreen:
        return 'g';
    case clWhite:
        return '.';
    default:
        return '?';
    }
}

void Draw(Bitmap& bitmap, const std::vector<std::string>& art)
{
    bitmap.SetHeight(int(art.size()));
    bitmap.SetWidth(int(art[0].size()));
    for (int y = 0; y < int(art.size()); ++y)
        for (int x = 0; x < int(art[y].size()); ++x)
            bitmap.Content().SetPixel(x, y, ColorOf(art[y][x]));
}

std::vector<std::string> Art(const Bitmap& bitmap)
{
    std::vector<std::string> art;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap.Width(); ++x)
            row += CharOf(bitmap.Content().Pixel(x, y));
        art.push_back(row);
    }
    return art;
}

std::string Joined(const std::vector<std::string>& art)
{
    std::string out;
    for (const std::string& row : art)
        out += row + "\n";
    return out;
}

struct FixtureCase {
    const char* name;
    std::vector<std::string> before;
    int x, y;
    char chosen;
    std::vector<std::string> after;
    // Set: a surface fill of this colour with the chosen brush in place of the tool.
    std::optional<char> surface = std::nullopt;
};

class FillFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(FillFixture, FillsTheFourConnectedRegion)
{
    const FixtureCase& c = GetParam();
    Bitmap bitmap;
    Draw(bitmap, c.before);
    ChangeLog log(bitmap);

    if (c.surface) {
        bitmap.DrawingCanvas().SetBrushColor(ColorOf(c.chosen));
        bitmap.DrawingCanvas().FloodFill(c.x, c.y, ColorOf(*c.surface));
    } else {
        FillAt(bitmap.DrawingCanvas(), c.x, c.y, ColorOf(c.chosen));
    }

    EXPECT_EQ(Joined(Art(bitmap)), Joined(c.after));
    Rect changed;
    for (int y = 0; y < int(c.after.size()); ++y)
        for (int x = 0; x < int(c.after[y].size()); ++x)
            if (c.after[y][x] != c.before[y][x])
                changed = changed.United({x, y, x + 1, y + 1});
    if (changed.IsEmpty()) {
        EXPECT_TRUE(log.rects.empty());
    } else {
        ASSERT_EQ(log.rects.size(), 1u);
        EXPECT_EQ(log.rects[0], changed);
    }
}

const std::vector<std::string> kDiamond = {
    "...........", ".....#.....", "....#.#....", "...#...#...", "..#.....#..",
    "...#...#...", "....#.#....", ".....#.....", "...........",
};

// A pocket reached from outside only by going up, right, down and left again.
const std::vector<std::string> kHook = {
    "..........", ".#######..", ".#.....#..", ".#.###.#..", ".#.#.#.#..",
    ".#.#...#..", ".#.#####..", ".#........", "..........",
};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FillFixture,
    testing::Values(
        FixtureCase{"AlreadyTheChosenColor", kDiamond, 5, 4, '.', kDiamond},
        FixtureCase{"InsideDiagonalOutline",
                    kDiamond,
                    5,
                    4,
                    'r',
                    {"...........", ".....#.....", "....#r#....", "...#rrr#...", "..#rrrrr#..", "...#rrr#...",
                     "....#r#....", ".....#.....", "..........."}},
        FixtureCase{"OutsideDiagonalOutline",
                    kDiamond,
                    0,
                    8,
                    'g',
                    {"ggggggggggg", "ggggg#ggggg", "gggg#.#gggg", "ggg#...#ggg", "gg#.....#gg", "ggg#...#ggg",
                     "gggg#.#gggg", "ggggg#ggggg", "ggggggggggg"}},
        FixtureCase{"OnTheOutlineItsPixelAlone",
                    kDiamond,
                    4,
                    2,
                    'r',
                    {"...........", ".....#.....", "....r.#....", "...#...#...", "..#.....#..", "...#...#...",
                     "....#.#....", ".....#.....", "..........."}},
        FixtureCase{"OneColorFillsWholly", {"....", "....", "...."}, 2, 1, 'r', {"rrrr", "rrrr", "rrrr"}},
        FixtureCase{"OnePixel", {"."}, 0, 0, '#', {"#"}},
        // The run reaches one pixel past the seed, and only that pixel leads on.
        FixtureCase{"RunOnePastTheSeed", {"..#", "#.."}, 0, 0, 'r', {"rr#", "#rr"}},
        FixtureCase{"RunOnePastTheSeedLeftward", {"#..", "..#"}, 2, 0, 'r', {"#rr", "rr#"}},
        FixtureCase{"LeftOfThePicture", kDiamond, -1, 4, 'r', kDiamond},
        FixtureCase{"BelowThePicture", kDiamond, 5, 9, 'r', kDiamond},
        FixtureCase{"HookIntoThePocket",
                    kHook,
                    8,
                    0,
                    'r',
                    {"rrrrrrrrrr", "r#######rr", "r#rrrrr#rr", "r#r###r#rr", "r#r#r#r#rr", "r#r#rrr#rr", "r#r#####rr",
                     "r#rrrrrrrr", "rrrrrrrrrr"}},
        FixtureCase{"HookFromThePocket",
                    kHook,
                    4,
                    4,
                    'g',
                    {"gggggggggg", "g#######gg", "g#ggggg#gg", "g#g###g#gg", "g#g#g#g#gg", "g#g#ggg#gg", "g#g#####gg",
                     "g#gggggggg", "gggggggggg"}},
        FixtureCase{
            "SurfaceOfTheColorAtThePoint", {"..#..", ".##..", "....."}, 0, 0, 'r', {"rr#rr", "r##rr", "rrrrr"}, '.'},
        FixtureCase{"SurfaceOfAnotherColor", {"..#..", ".##..", "....."}, 0, 0, 'r', {"..#..", ".##..", "....."}, '#'},
        FixtureCase{"SurfaceOfTheWall", {"..#..", ".##..", "....."}, 2, 1, 'g', {"..g..", ".gg..", "....."}, '#'}),
    RowName<FixtureCase>);

TEST(FillTool, SetsTheBrushToTheChosenColorEvenWhenClear)
{
    Bitmap bitmap(3, 2);
    bitmap.DrawingCanvas().SetBrushStyle(BrushStyle::Clear);
    FillAt(bitmap.DrawingCanvas(), 1, 1, kRed);
    EXPECT_EQ(bitmap.DrawingCanvas().BrushColor(), kRed);
    EXPECT_EQ(bitmap.DrawingCanvas().GetBrushStyle(), BrushStyle::Solid);
    EXPECT_EQ(bitmap.DrawingCanvas().Pixel(0, 0), kRed);
}

// The plain breadth-first fill the span fill must agree with.
Rect ReferenceFill(std::vector<TColor>& pixels, int width, int height, int x, int y, TColor fill)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {};
    const TColor target = pixels[std::size_t(y) * width + x];
    if (target == fill)
        return {};
    Rect changed;
    std::deque<std::pair<int, int>> queue{{x, y}};
    pixels[std::size_t(y) * width + x] = fill;
    while (!queue.empty()) {
        auto [px, py] = queue.front();
        queue.pop_front();
        changed = changed.United({px, py, px + 1, py + 1});
        const int next[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height)
                continue;
            TColor& p = pixels[std::size_t(n[1]) * width + n[0]];
            if (p == target) {
                p = fill;
                queue.push_back({n[0], n[1]});
            }
        }
    }
    return changed;
}

std::vector<TColor> Pixels(const Bitmap& bitmap)
{
    const Image& image = bitmap.Content();
    std::vector<TColor> out;
    out.reserve(std::size_t(image.Width()) * image.Height());
    for (int y = 0; y < image.Height(); ++y)
        out.insert(out.end(), image.Row(y), image.Row(y) + image.Width());
    return out;
}

void Load(Bitmap& bitmap, const std::vector<TColor>& pixels, int width, int height)
{
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Content().Row(y)[x] = pixels[std::size_t(y) * width + x];
}

// Fills at the point on both and compares pixel for pixel and the reported rectangle.
void ExpectFillMatchesReference(Bitmap& bitmap, std::vector<TColor>& reference, int x, int y, TColor chosen)
{
    const int width = bitmap.Width(), height = bitmap.Height();
    ChangeLog log(bitmap);
    FillAt(bitmap.DrawingCanvas(), x, y, chosen);
    const Rect expected = ReferenceFill(reference, width, height, x, y, chosen);
    const std::vector<TColor> actual = Pixels(bitmap);
    if (actual != reference) {
        std::size_t first = 0, wrong = 0;
        for (std::size_t i = actual.size(); i-- > 0;)
            if (actual[i] != reference[i]) {
                first = i;
                ++wrong;
            }
        FAIL() << "fill at " << x << "," << y << ": " << wrong << " pixels differ, first at " << first % width << ","
               << first / width;
    }
    if (expected.IsEmpty()) {
        EXPECT_TRUE(log.rects.empty());
    } else {
        ASSERT_EQ(log.rects.size(), 1u);
        EXPECT_EQ(log.rects[0], expected);
    }
}

struct RandomCase {
    const char* name;
    unsigned seed;
    int width, height;
    double wallShare;
};

class RandomPicture : public testing::TestWithParam<RandomCase> {};

// Near the percolation threshold the regions are large and ragged, with every kind of
// overhang and pocket a span fill can get wrong.
TEST_P(RandomPicture, FillAgreesWithBreadthFirstFill)
{
    const RandomCase& c = GetParam();
    std::mt19937 random(c.seed);
    std::bernoulli_distribution wall(c.wallShare);
    const TColor colors[] = {clWhite, kRed, kGreen};
    std::vector<TColor> reference(std::size_t(c.width) * c.height);
    for (TColor& p : reference)
        p = wall(random) ? clBlack : clWhite;
    Bitmap bitmap;
    Load(bitmap, reference, c.width, c.height);

    for (int fill = 0; fill < 12; ++fill) {
        int x = std::uniform_int_distribution<int>(0, c.width - 1)(random);
        int y = std::uniform_int_distribution<int>(0, c.height - 1)(random);
        TColor chosen = colors[random() % 3];
        ExpectFillMatchesReference(bitmap, reference, x, y, chosen);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPicture,
                         testing::Values(RandomCase{"Seed1", 1, 64, 48, 0.40}, RandomCase{"Seed2", 2, 64, 48, 0.42},
                                         RandomCase{"Seed3", 3, 97, 31, 0.38}, RandomCase{"Seed4", 4, 200, 150, 0.40},
                                         RandomCase{"Seed5", 5, 150, 200, 0.35}, RandomCase{"Seed6", 6, 300, 300, 0.41},
                                         RandomCase{"OneRow", 7, 500, 1, 0.10},
                                         RandomCase{"OneColumn", 8, 1, 500, 0.10},
                                         RandomCase{"Sparse", 9, 120, 90, 0.15},
                                         RandomCase{"Dense", 10, 120, 90, 0.55}),
                         RowName<RandomCase>);

// One serpentine corridor: walls on every odd column, open alternately at the top and
// bottom row. A recursive fill would go millions of calls deep.
TEST(LargeFill, SerpentineCombFillsTheWholeCorridor)
{
    constexpr int kSize = 4000;
    std::vector<TColor> reference(std::size_t(kSize) * kSize, clWhite);
    for (int x = 1; x < kSize; x += 2) {
        int open = (x / 2) % 2 == 0 ? kSize - 1 : 0;
        for (int y = 0; y < kSize; ++y)
            if (y != open)
                reference[std::size_t(y) * kSize + x] = clBlack;
    }
    Bitmap bitmap;
    Load(bitmap, reference, kSize, kSize);
    ExpectFillMatchesReference(bitmap, reference, 0, 0, kRed);
    EXPECT_EQ(bitmap.Content().Pixel(kSize - 2, kSize / 2), kRed);
}

// A perfect maze carved by depth-first search: one tree of corridors with dead ends
// pointing every way.
TEST(LargeFill, RandomMazeFillsEveryCorridor)
{
    constexpr int kCells = 1000;
    constexpr int kSize = 2 * kCells + 1;
    std::vector<TColor> reference(std::size_t(kSize) * kSize, clBlack);
    auto at = [&](int x, int y) -> TColor& { return reference[std::size_t(y) * kSize + x]; };
    std::mt19937 random(77);
    std::vector<std::pair<int, int>> stack{{0, 0}};
    std::vector<bool> seen(std::size_t(kCells) * kCells, false);
    seen[0] = true;
    at(1, 1) = clWhite;
    while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        std::pair<int, int> options[4];
        int count = 0;
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& s : steps) {
            int nx = cx + s[0], ny = cy + s[1];
            if (nx >= 0 && ny >= 0 && nx < kCells && ny < kCells && !seen[std::size_t(ny) * kCells + nx])
                options[count++] = {nx, ny};
        }
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        auto [nx, ny] = options[random() % count];
        seen[std::size_t(ny) * kCells + nx] = true;
        at(cx + nx + 1, cy + ny + 1) = clWhite;
        at(2 * nx + 1, 2 * ny + 1) = clWhite;
        stack.push_back({nx, ny});
    }
    Bitmap bitmap;
    Load(bitmap, reference, kSize, kSize);
    ExpectFillMatchesReference(bitmap, reference, kSize / 2 | 1, kSize / 2 | 1, kGreen);
    // Every corridor joins up, so no white is left.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_NE(bitmap.Content().Pixel(x, y), clWhite) << x << "," << y;
}

struct IndexedCase {
    const char* name;
    TColor chosen;
    TColor stored;
    std::uint8_t index;
};

class IndexedFill : public testing::TestWithParam<IndexedCase> {};

TEST_P(IndexedFill, WritesTheNearestTableColorAndItsIndex)
{
    const IndexedCase& c = GetParam();
    PixelFormat format;
    format.bitsPerPixel = 8;
    format.palette = {clBlack, clWhite, kRed, kGreen};
    Bitmap bitmap;
    bitmap.Assign(Image(6, 4, format));
    for (int y = 0; y < 4; ++y)
        bitmap.DrawingCanvas().SetPixel(3, y, clWhite);
    ChangeLog log(bitmap);

    FillAt(bitmap.DrawingCanvas(), 1, 2, c.chosen);

    const Image& image = bitmap.Content();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            bool filled = x < 3;
            EXPECT_EQ(image.Pixel(x, y), filled ? c.stored : x == 3 ? clWhite : clBlack) << x << "," << y;
            EXPECT_EQ(image.IndexRow(y)[x], filled ? c.index : x == 3 ? 1 : 0) << x << "," << y;
        }
    }
    if (c.stored == clBlack) {
        EXPECT_TRUE(log.rects.empty());
    } else {
        ASSERT_EQ(log.rects.size(), 1u);
        EXPECT_EQ(log.rects[0], (Rect{0, 0, 3, 4}));
    }
}

INSTANTIATE_TEST_SUITE_P(Colors, IndexedFill,
                         testing::Values(IndexedCase{"InTheTable", kGreen, kGreen, 3},
                                         IndexedCase{"NearRed", 0x2010E0, kRed, 2},
                                         IndexedCase{"NearWhite", 0xE0F0D0, clWhite, 1},
                                         IndexedCase{"NearTheTargetItself", 0x101010, clBlack, 0}),
                         RowName<IndexedCase>);

} // namespace
