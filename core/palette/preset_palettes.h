// preset_palettes.h: the 28 palettes offered in the preset list, in list order.
#pragma once
#include <array>
#include <string_view>

namespace core {

struct PresetPalette {
    std::string_view name;
    std::string_view line;  // 96 hexadecimal digits, letter case as published
};

extern const std::array<PresetPalette, 28> PresetPaletteTable;

}  // namespace core
