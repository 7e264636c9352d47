/*
 * Checks which colours count as lit and how a picture's lit pixels become text. The tests draw
 * into a Picture, which owns its pixels, and pass it through Extract, which hands the code under
 * test a view of it. The expected text is one flat list of x,y pairs, each coordinate divided by
 * the divisor with the fraction dropped.
 */
#include "core/tools/picture_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kBlack = 0xff000000;
constexpr std::uint32_t kWhite = 0xffffffff;

// Pixels owned by the test; rows are `stride` pixels apart, the ones past `width` padded with `padding`.
struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint32_t> pixels;

    // Fills the whole buffer with the padding, then paints the visible part over it: with width 2
    // and stride 5, the last three pixels of each row keep the padding. A positive rowStride must
    // be at least w, or the last row runs past the buffer.
    Picture(int w, int h, std::uint32_t fill = kBlack, int rowStride = 0, std::uint32_t padding = kBlack)
        : width(w), height(h), stride(rowStride > 0 ? rowStride : w) {
        pixels.assign(std::size_t(stride) * h, padding);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, fill);
    }

    // Rows of '#' (white) and '.' (black).
    static Picture FromArt(std::vector<std::string> rows) {
        // The first row sets the width, so the others must be as long; no rows give a 0 x 0
        // picture.
        Picture picture(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) picture.Set(x, y, rows[y][x] == '#' ? kWhite : kBlack);
        return picture;
    }

    Picture& Set(int x, int y, std::uint32_t argb) {
        pixels[std::size_t(y) * stride + x] = argb;
        return *this;
    }

    // Passes the address of the pixels, not a copy, so the Picture has to outlive the use of the
    // view.
    core::PictureView View() const { return {width, height, stride, pixels.data()}; }
};

std::string Extract(const Picture& picture, int divisor) {
    return core::ExtractPictureData(picture.View(), divisor);
}

}  // namespace

TEST(PictureData, LitPixelIsAnythingAboveRedOne) {
    // Alpha has no say in the result. Red alone must reach 2, while a single step of green or blue
    // is enough, even beside red 1.
    const struct {
        std::uint32_t argb;
        bool lit;
    } cases[] = {
        {0xff000000, false},  // black
        {0xff010000, false},  // red 1
        {0xff020000, true},   // red 2
        {0xffff0000, true},   // red 255
        {0xff000100, true},   // green 1
        {0xff000001, true},   // blue 1
        {0xff010001, true},   // red 1 and blue 1
        {0x00000000, false},  // transparent black
        {0x01000000, false},  // alpha only
        {0x7f010000, false},  // half-transparent red 1
        {0x00ffffff, true},   // transparent white
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.argb);
        EXPECT_EQ(core::IsLitPixel(c.argb), c.lit);
    }
}

TEST(ExtractPictureData, ListsLitPixelsRowByRow) {
    // Pixels that fall together after division are still listed one by one: halving (0,0), (2,0)
    // and (1,1) gives 0,0 then 1,0 then 0,0 again.
    const struct {
        const char* name;
        std::vector<std::string> art;
        int divisor;
        const char* expected;
    } cases[] = {
        {"3 x 2", {"#.#", ".#."}, 1, "data = {0,0,2,0,1,1}"},
        {"3 x 2 halved", {"#.#", ".#."}, 2, "data = {0,0,1,0,0,0}"},
        {"2 x 2 white", {"##", "##"}, 1, "data = {0,0,1,0,0,1,1,1}"},
        {"2 x 2 white halved", {"##", "##"}, 2, "data = {0,0,0,0,0,0,0,0}"},
        {"all black", {"...", "..."}, 1, "data = {}"},
        {"all black halved", {"...", "..."}, 2, "data = {}"},
        {"no pixels", {}, 1, "data = {}"},
        {"last pixel only", {"...", "..#"}, 1, "data = {2,1}"},
        {"one column", {"#", ".", "#"}, 1, "data = {0,0,0,2}"},
        {"row order before column order", {".#", "#."}, 1, "data = {1,0,0,1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Extract(Picture::FromArt(c.art), c.divisor), c.expected);
    }
}

TEST(ExtractPictureData, UsesTheLitTestOnColours) {
    Picture picture(4, 2);
    picture.Set(0, 0, 0xff010000).Set(1, 0, 0xff020000).Set(2, 0, 0xff000100).Set(3, 0, 0xff000001);
    picture.Set(0, 1, 0x00808080).Set(1, 1, 0xff000000).Set(2, 1, 0x12000000).Set(3, 1, 0xfe010000);
    EXPECT_EQ(Extract(picture, 1), "data = {1,0,2,0,3,0,0,1}");
}

TEST(ExtractPictureData, SkipsPaddingPastTheWidth) {
    // The padding is white, so reading a row up to its stride would add pairs such as 2,0.
    Picture picture(2, 3, kBlack, 5, kWhite);
    picture.Set(1, 0, kWhite).Set(0, 2, kWhite);
    EXPECT_EQ(Extract(picture, 1), "data = {1,0,0,2}");
}

TEST(ExtractPictureData, WritesMultiDigitCoordinates) {
    Picture picture(1001, 1002);
    for (const int x : {9, 10, 99, 100, 999, 1000}) picture.Set(x, 0, kWhite);
    picture.Set(0, 9, kWhite).Set(0, 10, kWhite).Set(1000, 1001, kWhite);
    EXPECT_EQ(Extract(picture, 1), "data = {9,0,10,0,99,0,100,0,999,0,1000,0,0,9,0,10,1000,1001}");
    // Halving also changes the digit counts: 10 becomes 5, 999 becomes 499, and the row 1001
    // becomes 500.
    EXPECT_EQ(Extract(picture, 2), "data = {4,0,5,0,49,0,50,0,499,0,500,0,0,4,0,5,500,500}");
}
