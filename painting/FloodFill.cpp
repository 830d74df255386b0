#include "FloodFill.h"

#include <algorithm>
#include <vector>

namespace painting {

namespace {

// A span of row `y - dy` that has been painted; row `y` next to it is still to be looked at.
struct Segment {
    int y;
    int left;
    int right;
    int dy;
};

// First x in [x, end) whose pixel is not `target`. Compares in blocks so the compiler
// can vectorise the common case of a long run.
int SkipTarget(const TColor* row, int x, int end, TColor target)
{
    constexpr int kBlock = 8;
    while (x + kBlock <= end) {
        bool all = true;
        for (int k = 0; k < kBlock; ++k)
            all &= row[x + k] == target;
        if (!all)
            break;
        x += kBlock;
    }
    while (x < end && row[x] == target)
        ++x;
    return x;
}

} // namespace

Rect FloodFillSurface(Image& image, int x, int y, TColor target, TColor fill)
{
    if (!image.Contains(x, y) || image.Pixel(x, y) != target)
        return {};
    fill = image.Representable(fill);
    // Painting the target colour would find the region again and again.
    if (fill == target)
        return {};

    const int width = image.Width();
    const int height = image.Height();
    Rect changed;
    std::vector<Segment> work;
    auto push = [&](int row, int left, int right, int dy) {
        if (row + dy >= 0 && row + dy < height)
            work.push_back({row, left, right, dy});
    };
    auto paint = [&](int row, int left, int right) {
        image.FillRow(row, left, right + 1, fill);
        changed = changed.United({left, row, right + 1, row + 1});
    };

    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!work.empty()) {
        Segment s = work.back();
        work.pop_back();
        const int row = s.y + s.dy;
        const TColor* pixels = image.Row(row);

        // Extend to the left of the parent span's start.
        int cx = s.left;
        while (cx >= 0 && pixels[cx] == target)
            --cx;
        int left;
        if (cx < s.left) {
            left = cx + 1;
            int right = SkipTarget(pixels, s.left + 1, width, target) - 1;
            paint(row, left, right);
            // The part hanging out past the parent may leak back towards it.
            if (left < s.left)
                push(row, left, s.left - 1, -s.dy);
            push(row, left, right, s.dy);
            if (right > s.right)
                push(row, s.right + 1, right, -s.dy);
            cx = right + 1;
        }
        // Further runs that start under the parent span.
        for (++cx; cx <= s.right; ++cx) {
            if (pixels[cx] != target)
                continue;
            left = cx;
            int right = SkipTarget(pixels, cx + 1, width, target) - 1;
            paint(row, left, right);
            push(row, left, right, s.dy);
            if (right > s.right)
                push(row, s.right + 1, right, -s.dy);
            cx = right + 1;
        }
    }
    return changed;
}

} // namespace painting
