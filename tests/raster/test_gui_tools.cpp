#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "raster/GuiTools.h"

namespace {

// The pixel-by-pixel rule: every pixel through GetRGB.
QImage Reference(const IMAGE& image)
{
    QImage out(image.Columns, image.Lines, QImage::Format_RGB32);
    for (int y = 0; y < image.Lines; ++y)
        for (int x = 0; x < image.Columns; ++x) {
            BgrTriple c;
            image.GetRGB(x, y, c);
            out.setPixel(x, y, qRgb(c[2], c[1], c[0]));
        }
    return out;
}

}  // namespace

TEST(ImageToBitmap, PixelColours)
{
    IMAGE gray(1, 1, IMAGE::Gray);
    gray.SetGray(0, 0, 200);
    auto bitmap = ImageToBitmap(gray);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixel(0, 0), qRgb(200, 200, 200));

    IMAGE rgb(1, 1, IMAGE::Rgb);
    rgb.SetRGB(0, 0, {10, 20, 30});  // blue 10, green 20, red 30
    bitmap = ImageToBitmap(rgb);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(qRed(bitmap->pixel(0, 0)), 30);
    EXPECT_EQ(qGreen(bitmap->pixel(0, 0)), 20);
    EXPECT_EQ(qBlue(bitmap->pixel(0, 0)), 10);

    IMAGE indexed(2, 1, IMAGE::Indexed);
    indexed.ColorMap[5] = {1, 2, 3, 0};  // blue, green, red
    indexed.SetGray(0, 0, 5);
    indexed.SetGray(1, 0, 77);
    bitmap = ImageToBitmap(indexed);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixel(0, 0), qRgb(3, 2, 1));
    EXPECT_EQ(bitmap->pixel(1, 0), qRgb(77, 77, 77));
    EXPECT_EQ(bitmap->size(), QSize(2, 1));
}

TEST(ImageToBitmap, SizesWithoutPixels)
{
    for (auto [columns, lines] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
        const auto bitmap = ImageToBitmap(IMAGE(columns, lines, IMAGE::Gray));
        ASSERT_TRUE(bitmap) << columns << "x" << lines;
        EXPECT_TRUE(bitmap->isNull());
    }
    EXPECT_FALSE(ImageToBitmap(IMAGE(-1, 5, IMAGE::Gray)));
    EXPECT_FALSE(ImageToBitmap(IMAGE(5, -1, IMAGE::Rgb)));
    // Pixels that could not be allocated are never read.
    const IMAGE tooLarge(100000, 100000, IMAGE::Rgb);
    ASSERT_FALSE(tooLarge.Valid());
    EXPECT_FALSE(ImageToBitmap(tooLarge));
}

// A random picture of the kind, the same for the same seed.
IMAGE RandomImage(uint8_t kind, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    IMAGE image(37, 23, kind);
    if (kind == IMAGE::Indexed)
        for (auto& e : image.ColorMap)
            e = {static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)), 0};
    const int bytes = image.Columns * image.BytesPerPixel();
    for (int y = 0; y < image.Lines; ++y)
        for (int i = 0; i < bytes; ++i)
            image.Row(y)[i] = static_cast<uint8_t>(byte(rng));
    return image;
}

// Gray and indexed pictures keep one byte a pixel, RGB ones take four; handed
// over, a one-byte picture's pixels become the bitmap's without a copy.
TEST(ImageToBitmap, LineAtATimeMatchesPixelByPixel)
{
    const struct {
        uint8_t kind;
        QImage::Format format;
    } rows[] = {{IMAGE::Gray, QImage::Format_Grayscale8},
                {IMAGE::Indexed, QImage::Format_Indexed8},
                {IMAGE::Rgb, QImage::Format_RGB32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.kind));
        const IMAGE image = RandomImage(row.kind, 1722);
        const QImage reference = Reference(image);
        const auto bitmap = ImageToBitmap(image);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->format(), row.format);
        EXPECT_EQ(bitmap->convertToFormat(QImage::Format_RGB32), reference);

        std::optional<QImage> taken;
        const uint8_t* pixels = nullptr;
        {
            IMAGE handed = RandomImage(row.kind, 1722);
            pixels = handed.Row(0);
            taken = ImageToBitmap(std::move(handed));
            EXPECT_EQ(handed.Lines * handed.Columns == 0, row.kind != IMAGE::Rgb);
        }
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->format(), row.format);
        EXPECT_EQ(taken->constBits() == pixels, row.kind != IMAGE::Rgb);
        // A copy of the bitmap outlives the original and the picture's variable.
        const QImage copy = *taken;
        taken.reset();
        EXPECT_EQ(copy.convertToFormat(QImage::Format_RGB32), reference);
    }
}

// Large RGB pictures take the bitmap in huge pages; odd widths end each line on
// a pixel that is converted byte by byte.
TEST(ImageToBitmap, LargeRgbMatchesPixelByPixel)
{
    std::mt19937 rng(99);
    for (auto [columns, lines] : {std::pair{1001, 700}, {1, 600000}, {700000, 1}}) {
        IMAGE image(columns, lines, IMAGE::Rgb);
        for (int y = 0; y < lines; ++y)
            for (int i = 0; i < columns * 3; ++i)
                image.Row(y)[i] = static_cast<uint8_t>(rng());
        const auto bitmap = ImageToBitmap(image);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(*bitmap, Reference(image)) << columns << " x " << lines;
    }
}
