// core_values.h: what the core tests read out of results: failure messages, draws from a
// seeded generator, the colours of a palette line.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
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

// For each of the first `places` characters of `draw`'s text, how many different characters it
// takes over 400 draws from one seeded generator.
inline std::vector<std::size_t> ValuesTakenPerPlace(std::string (*draw)(core::Random&), std::size_t places) {
    std::vector<std::set<char>> seen(places);
    core::Random random;
    random.Seed(5);
    for (int round = 0; round < 400; ++round) {
        const std::string text = draw(random);
        for (std::size_t i = 0; i < text.size() && i < places; ++i) seen[i].insert(text[i]);
    }
    std::vector<std::size_t> counts;
    for (const auto& values : seen) counts.push_back(values.size());
    return counts;
}

// Whether `drawShared`, which draws from the shared generator, seeded it from the millisecond
// clock just before drawing: its text is what `draw` gives for one of the clock's readings
// around the call.
inline bool SeededFromTheClock(std::string (*drawShared)(), std::string (*draw)(core::Random&)) {
    const std::uint32_t before = core::MillisecondTicks();
    const std::string text = drawShared();
    const std::uint32_t after = core::MillisecondTicks();
    for (std::uint32_t tick = before; tick != after + 1; ++tick)
        if (text == FromSeed(tick, draw)) return true;
    return false;
}

// The 16 colours of a palette line that reads without failure.
inline std::vector<core::Rgb> Colours(std::string_view line) {
    const core::PaletteColours read = core::ApplyPaletteLine(line);
    EXPECT_EQ(FailureText(read.failure), "no failure") << line;
    return read.colours;
}

}  // namespace test_support
