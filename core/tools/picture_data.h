// picture_data.h: the Lua table of the lit pixels of a picture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

// A picture's own pixels, row by row from the top, each 0xAARRGGBB; alpha is ignored.
struct PictureView {
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;  // pixels from the start of one row to the start of the next
    const std::uint32_t* pixels = nullptr;
};

// A pixel is lit when red + 256 x green + 65536 x blue is above 1.
bool IsLitPixel(std::uint32_t argb);

// "data = {x,y,x,y,...}" for every lit pixel in row order, each coordinate divided by `divisor`
// (1 or 2, remainder dropped); "data = {}" when none is lit. One line, no line end.
std::string ExtractPictureData(const PictureView& picture, int divisor);

}  // namespace core
