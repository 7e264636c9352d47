#include "core/cart/text_cart.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace core {

namespace {

enum class NibbleOrder { LowFirst, HighFirst };

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendItem(std::string& text, int index, std::span<const std::uint8_t> item, NibbleOrder order) {
    if (AllZero(item)) return;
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
// Bank b's section is named with b after the part's name, bank 0's without a number.
template <typename Table>
void AppendSection(std::string& text, std::string name, int bank, const Table& items, NibbleOrder order) {
    if (std::all_of(items.begin(), items.end(), [](const auto& item) { return AllZero(item); })) return;
    if (bank > 0) name += std::to_string(bank);
    text += "-- <" + name + ">\n";
    for (std::size_t i = 0; i < items.size(); ++i) AppendItem(text, static_cast<int>(i), items[i], order);
    text += "-- </" + name + ">\n\n";
}

// TIC-80's order: each part in turn, for bank 0 to 7.
template <typename Table>
void AppendSections(std::string& text, const char* name, const Cartridge& cart, Table CartBank::*part) {
    for (int bank = 0; bank < kCartBanks; ++bank) AppendSection(text, name, bank, cart.banks[bank].*part, NibbleOrder::LowFirst);
}

}  // namespace

std::string WriteTextCart(const Cartridge& cart) {
    std::string text = cart.code;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += '\n';
    AppendSections(text, "WAVES", cart, &CartBank::waves);
    AppendSections(text, "SFX", cart, &CartBank::sfx);
    AppendSections(text, "PATTERNS", cart, &CartBank::patterns);
    AppendSections(text, "TRACKS", cart, &CartBank::tracks);
    AppendSection(text, "PALETTE", 0, std::array<std::array<std::uint8_t, kPaletteBytes>, 1>{cart.palette}, NibbleOrder::HighFirst);
    return text;
}

}  // namespace core
