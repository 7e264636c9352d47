#include "core/cart/text_cart.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace core {

namespace {

enum class NibbleOrder { LowFirst, HighFirst };

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsZero(std::span<const std::uint8_t> item) {
    return std::all_of(item.begin(), item.end(), [](std::uint8_t byte) { return byte == 0; });
}

void AppendItem(std::string& text, int index, std::span<const std::uint8_t> item, NibbleOrder order) {
    if (IsZero(item)) return;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "-- %03d:", index);
    text += prefix;
    for (const std::uint8_t byte : item) {
        const char high = kHexDigits[byte >> 4];
        const char low = kHexDigits[byte & 0xF];
        text += order == NibbleOrder::LowFirst ? low : high;
        text += order == NibbleOrder::LowFirst ? high : low;
    }
    text += '\n';
}

// Like TIC-80, a section whose items are all zero is left out.
template <typename Table>
void AppendSection(std::string& text, const char* name, const Table& items, NibbleOrder order) {
    if (std::all_of(items.begin(), items.end(), [](const auto& item) { return IsZero(item); })) return;
    text += "-- <";
    text += name;
    text += ">\n";
    for (std::size_t i = 0; i < items.size(); ++i) AppendItem(text, static_cast<int>(i), items[i], order);
    text += "-- </";
    text += name;
    text += ">\n\n";
}

}  // namespace

std::string WriteTextCart(const Cartridge& cart) {
    std::string text = cart.code;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += '\n';
    AppendSection(text, "WAVES", cart.banks[0].waves, NibbleOrder::LowFirst);
    AppendSection(text, "SFX", cart.banks[0].sfx, NibbleOrder::LowFirst);
    AppendSection(text, "PATTERNS", cart.banks[0].patterns, NibbleOrder::LowFirst);
    AppendSection(text, "TRACKS", cart.banks[0].tracks, NibbleOrder::LowFirst);
    AppendSection(text, "PALETTE", std::array<std::array<std::uint8_t, kPaletteBytes>, 1>{cart.palette}, NibbleOrder::HighFirst);
    return text;
}

}  // namespace core
