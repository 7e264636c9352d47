#include "core/tools/picture_data.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace core {

namespace {

constexpr std::string_view kOpening = "data = {";

// The decimal text of every coordinate 0 to count - 1 divided by the divisor, each followed by a
// comma, made once per picture so that the walk over the pixels only copies characters. Each text
// sits in a fixed slot, so a copy is one fixed-size store; the bytes after the text in the slot
// land in the output too and are overwritten by whatever comes next.
class CoordinateTexts {
public:
    static constexpr std::size_t kSlot = 16;  // room for "-2147483648," and more

    CoordinateTexts(int count, int divisor)
        : m_slots(std::size_t(std::max(count, 0)) * kSlot), m_lengths(std::size_t(std::max(count, 0))) {
        for (int i = 0; i < count; ++i) {
            char* slot = m_slots.data() + std::size_t(i) * kSlot;
            char* end = std::to_chars(slot, slot + kSlot, i / divisor).ptr;
            *end++ = ',';
            m_lengths[i] = static_cast<std::uint8_t>(end - slot);
        }
    }

    std::size_t Longest() const {
        return m_lengths.empty() ? 0 : *std::max_element(m_lengths.begin(), m_lengths.end());
    }

    // Writes kSlot bytes at out, of which the first Length(i) count.
    char* Write(int i, char* out) const {
        std::memcpy(out, m_slots.data() + std::size_t(i) * kSlot, kSlot);
        return out + m_lengths[i];
    }

private:
    std::vector<char> m_slots;
    std::vector<std::uint8_t> m_lengths;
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

// One count of the lit pixels bounds the text, which is then written once into that room: each
// pair takes at most the longest column text and the longest row text. The comma after the last
// number becomes the closing brace.
std::string ExtractPictureData(const PictureView& picture, int divisor) {
    const CoordinateTexts columns(picture.width, divisor);
    const CoordinateTexts rows(picture.height, divisor);
    std::size_t lit = 0;
    ForEachLitPixel(picture, [&lit](int, int) { ++lit; });

    const std::size_t room = kOpening.size() + lit * (columns.Longest() + rows.Longest()) + CoordinateTexts::kSlot;
    std::string text(room, '}');
    char* out = std::copy(kOpening.begin(), kOpening.end(), text.data());
    ForEachLitPixel(picture, [&](int x, int y) { out = rows.Write(y, columns.Write(x, out)); });
    text.resize(std::max<std::size_t>(static_cast<std::size_t>(out - text.data()), kOpening.size() + 1));
    text.back() = '}';
    return text;
}

}  // namespace core
