// core_values.h: what the core tests read out of results: failure messages, draws from a
// seeded generator, the colours of a palette line.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/palette/palette_line.h"
#include "core/random.h"

namespace test_support {

// The failure's message, or "no failure".
inline std::string FailureText(const std::optional<core::Failure>& failure) {
    return failure ? failure->message : "no failure";
}

// What `draw` gives from a generator seeded with `seed`.
inline std::string FromSeed(std::uint32_t seed, std::string (*draw)(core::Random&)) {
    core::Random random;
    random.Seed(seed);
    return draw(random);
}

// The 16 colours of a palette line that reads without failure.
inline std::vector<core::Rgb> Colours(std::string_view line) {
    const core::PaletteColours read = core::ApplyPaletteLine(line);
    EXPECT_EQ(FailureText(read.failure), "no failure") << line;
    return read.colours;
}

}  // namespace test_support
