#include "core/tools/picture_data.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace core {

namespace {

constexpr std::string_view kOpening = "data = {";

// The decimal text of every coordinate 0 to count - 1 divided by the divisor, each followed by a
// comma, made once per picture so that the walk over the pixels only copies characters.
class CoordinateTexts {
public:
    CoordinateTexts(int count, int divisor) : m_starts(1, 0) {
        m_starts.reserve(std::size_t(std::max(count, 0)) + 1);
        char buffer[16];
        for (int i = 0; i < count; ++i) {
            char* end = std::to_chars(buffer, buffer + sizeof buffer, i / divisor).ptr;
            *end++ = ',';
            m_text.append(buffer, end);
            m_starts.push_back(m_text.size());
        }
    }

    std::size_t Length(int i) const { return m_starts[i + 1] - m_starts[i]; }

    char* Write(int i, char* out) const {
        return std::copy(m_text.data() + m_starts[i], m_text.data() + m_starts[i + 1], out);
    }

private:
    std::string m_text;
    std::vector<std::size_t> m_starts;  // text of coordinate i: from m_starts[i] to m_starts[i + 1]
};

// Calls visit(x, y) for every lit pixel, row by row from the top, left to right within a row.
template <typename Visit>
void ForEachLitPixel(const PictureView& picture, Visit visit) {
    for (int y = 0; y < picture.height; ++y) {
        const std::uint32_t* row = picture.pixels + y * picture.stride;
        for (int x = 0; x < picture.width; ++x)
            if (IsLitPixel(row[x])) visit(x, y);
    }
}

}  // namespace

bool IsLitPixel(std::uint32_t argb) {
    const std::uint32_t red = (argb >> 16) & 0xff;
    const std::uint32_t green = (argb >> 8) & 0xff;
    const std::uint32_t blue = argb & 0xff;
    return red + 256 * green + 65536 * blue > 1;
}

// Two walks over the pixels: the first measures the list "x,y,x,y," and the second writes it into
// text allocated once at that size. The comma after the last number becomes the closing brace.
std::string ExtractPictureData(const PictureView& picture, int divisor) {
    const CoordinateTexts columns(picture.width, divisor);
    const CoordinateTexts rows(picture.height, divisor);
    std::size_t listLength = 0;
    ForEachLitPixel(picture, [&](int x, int y) { listLength += columns.Length(x) + rows.Length(y); });

    std::string text(kOpening.size() + std::max<std::size_t>(listLength, 1), '}');
    char* out = std::copy(kOpening.begin(), kOpening.end(), text.data());
    ForEachLitPixel(picture, [&](int x, int y) { out = rows.Write(y, columns.Write(x, out)); });
    text.back() = '}';
    return text;
}

}  // namespace core
