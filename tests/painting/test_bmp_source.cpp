// Decoding straight from a source: the same picture whatever pieces the bytes come in and
// whether the length is known, the headers checked before anything else is read, and no
// more read than the picture needs.
#include "BmpBuilder.h"
#include "BmpTest.h"

#include "BmpReader.h"
#include "ByteSource.h"
#include "ChunkedInput.h"
#include "PaintError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace painting;
using namespace painting::bmp;
using namespace bmptest;

namespace {

// Hands out at most `piece` bytes a read and counts them; it may keep its length to
// itself as a pipe does, or claim more than it has as a file shortened meanwhile does.
class CountingSource : public ByteSource {
public:
    CountingSource(const Bytes& bytes, std::size_t piece, std::optional<std::uint64_t> claimedExtra)
        : bytes_(bytes), piece_(piece), claimedExtra_(claimedExtra)
    {
    }

    std::size_t Read(std::span<std::uint8_t> into) override
    {
        largestAsk = std::max(largestAsk, into.size());
        const std::size_t n = std::min({into.size(), piece_, bytes_.size() - position_});
        std::copy_n(bytes_.begin() + std::ptrdiff_t(position_), n, into.begin());
        position_ += n;
        given += n;
        return n;
    }
    std::optional<std::uint64_t> Remaining() const override
    {
        if (!claimedExtra_)
            return std::nullopt;
        return bytes_.size() - position_ + *claimedExtra_;
    }

    std::size_t given = 0;
    std::size_t largestAsk = 0;

private:
    const Bytes& bytes_;
    std::size_t piece_;
    std::size_t position_ = 0;
    std::optional<std::uint64_t> claimedExtra_;
};

void ExpectSamePicture(const Image& a, const Image& b, const std::string& what)
{
    EXPECT_EQ(PixelRows(a), PixelRows(b)) << what;
    EXPECT_EQ(a.Format().bitsPerPixel, b.Format().bitsPerPixel) << what;
    EXPECT_EQ(a.Format().palette, b.Format().palette) << what;
    EXPECT_EQ(a.Format().masks, b.Format().masks) << what;
    ASSERT_EQ(a.Format().heldFileBytes != nullptr, b.Format().heldFileBytes != nullptr) << what;
    if (a.Format().heldFileBytes) {
        EXPECT_EQ(*a.Format().heldFileBytes, *b.Format().heldFileBytes) << what;
    }
}

struct SourceKind {
    const char* name;
    std::size_t piece;
    std::optional<std::uint64_t> claimedExtra;
};

constexpr SourceKind kSources[] = {
    {"FileInPieces", 5, 0},
    {"PipeInPieces", 7, std::nullopt},
    {"PipeAtOnce", 1 << 20, std::nullopt},
    {"ShortenedFile", 3, 1000},
};

// Files whose data offset the reader must judge: a gap before the data, and an offset
// past the end that is not believed.
std::vector<std::pair<std::string, Bytes>> TestFiles()
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const SampleFile& sample : SampleFiles())
        files.emplace_back(sample.name, sample.bytes);
    BmpBuilder gap;
    gap.bitCount = 8;
    gap.palette = Palette8();
    gap.pixels = PackRows(8, {{5}});
    gap.dataOffset = 14 + 40 + 256 * 4 + 8;
    files.emplace_back("Gap", gap.Build());
    Bytes pastTheEnd = gap.Build();
    pastTheEnd[10] = 0xF0;
    pastTheEnd[11] = 0xFF;
    files.emplace_back("OffsetPastTheEnd", pastTheEnd);
    return files;
}

TEST(BmpSource, EveryFileDecodesAlikeFromEverySource)
{
    for (const auto& [name, bytes] : TestFiles()) {
        const Image expected = DecodeBmp(bytes);
        for (const SourceKind& kind : kSources) {
            CountingSource source(bytes, kind.piece, kind.claimedExtra);
            ExpectSamePicture(DecodeBmp(source), expected, name + " from " + kind.name);
        }
    }
}

TEST(BmpSource, HeadersThatFailAreAllThatIsRead)
{
    struct Case {
        const char* name;
        void (*change)(BmpBuilder&);
        std::size_t readAtMost;
    };
    const Case cases[] = {
        {"NoSignature", [](BmpBuilder& b) { b.headerSize = kCoreHeader; }, 14},
        {"PlanesNotOne", [](BmpBuilder& b) { b.planes = 3; }, 14 + 124},
        {"UnknownDepth", [](BmpBuilder& b) { b.bitCount = 7; }, 14 + 124},
        {"TooManyColors",
         [](BmpBuilder& b) {
             b.bitCount = 8;
             b.colorsUsed = 300;
         },
         14 + 124},
    };
    for (const Case& c : cases) {
        BmpBuilder b;
        b.width = 1000;
        b.height = 1000;
        b.pixels = Bytes(3000 * 1000, 0x42);
        c.change(b);
        Bytes file = b.Build();
        if (std::string(c.name) == "NoSignature")
            file[0] = 'X';
        for (const SourceKind& kind : kSources) {
            CountingSource source(file, kind.piece, kind.claimedExtra);
            EXPECT_THROW(DecodeBmp(source), PaintError) << c.name;
            EXPECT_LE(source.given, c.readAtMost) << c.name << " from " << kind.name;
        }
    }
}

TEST(BmpSource, PixelDataIsReadInChunksAndNoFurtherThanThePictureNeeds)
{
    BmpBuilder b;
    b.width = 2001;
    b.height = 700;
    const std::size_t stride = (2001 * 3 + 3) / 4 * 4;
    b.pixels = Bytes(stride * 700, 0x24);
    Bytes file = b.Build();
    const std::size_t pictureEnd = file.size();
    file.resize(pictureEnd + (std::size_t(3) << 20), 0x99); // trailing bytes nobody needs
    for (const SourceKind& kind : {kSources[0], kSources[2]}) {
        CountingSource source(file, kind.piece, kind.claimedExtra);
        const Image image = DecodeBmp(source);
        EXPECT_EQ(image.Pixel(2000, 0), RGB(0x24, 0x24, 0x24));
        EXPECT_LE(source.given, pictureEnd) << kind.name;
        EXPECT_LE(source.largestAsk, kChunkBytes) << kind.name;
    }
}

} // namespace
