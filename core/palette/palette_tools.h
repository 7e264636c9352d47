// palette_tools.h: random and reversed palette lines.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/random.h"

namespace core {

// 96 lower-case hexadecimal digits, each drawn on its own from `random`.
std::string MakeRandomPaletteLine(Random& random);

// Seeds the shared generator from the millisecond clock, then draws a line.
std::string MakeRandomPaletteLine();

// The colours of `line` in reverse order (group 15 first), each group's six characters kept as they
// are; groups beyond the end of a short text add nothing. No line when `line` is empty.
std::optional<std::string> ReversePaletteLine(std::string_view line);

}  // namespace core
