// The model's sound registers against TIC-80's own, frame for frame, on cartridges built in code
// (tests/data/README.md says how TIC-80 recorded them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/sound/cart_playback.h"
#include "support/trace_carts.h"

namespace {

// The waves are keyed by their bytes because Line starts from the registers' bytes and needs the
// number the trace gave them. The frames stay as text, so a whole frame is compared in one go.
struct Trace {
    std::map<std::string, int> waves;  // 32 hex digits: number
    std::vector<std::string> frames;
};

// A file that can't be opened gives an empty Trace and no error; the caller's check for 300 frames
// is what catches it.
Trace ReadTrace(const std::string& name) {
    Trace trace;
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/" + name);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("wave ", 0) == 0) {
            std::istringstream fields(line.substr(5));
            int number = 0;
            std::string bytes;
            // The number is read as decimal but Line writes it in hex, so "wave 10" is the wave
            // that frames call 0a.
            fields >> number >> bytes;
            trace.waves[bytes] = number;
        } else {
            trace.frames.push_back(line);
        }
    }
    return trace;
}

// A frame as the trace writes it.
std::string Line(const core::TickRegisters& registers, const Trace& trace) {
    // The layout is four frequencies with a space after each, four volume digits, eight stereo
    // digits, then two digits a channel for the wave. A frequency of 440 is written "1b8 ".
    std::string line;
    char text[16];
    for (int c = 0; c < 4; ++c) {
        std::snprintf(text, sizeof text, "%03x ", registers.Frequency(c));
        line += text;
    }
    for (int c = 0; c < 4; ++c) {
        std::snprintf(text, sizeof text, "%x", registers.Volume(c));
        line += text;
    }
    line += ' ';
    for (int c = 0; c < 4; ++c) {
        // Channel 0 is the lowest byte and is written first, so stereo 0x00000073 becomes
        // 73000000.
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>((registers.stereo >> (8 * c)) & 0xFF));
        line += text;
    }
    line += ' ';
    for (int c = 0; c < 4; ++c) {
        std::string bytes;
        for (int i = 0; i < 16; ++i) {
            // The digits come out in lower case and the lookup is exact, so the trace's wave lines
            // must use lower case too.
            std::snprintf(text, sizeof text, "%02x", registers.Wave(c)[i]);
            bytes += text;
        }
        const auto known = trace.waves.find(bytes);
        if (known == trace.waves.end()) {
            // A wave the trace doesn't list is marked and not failed here, so the mismatch shows
            // up in the printed frame beside the expected one.
            line += "??";
        } else {
            std::snprintf(text, sizeof text, "%02x", known->second);
            line += text;
        }
    }
    return line;
}

TEST(Tic80Trace, TheModelsRegistersAreTic80sFrameForFrame) {
    const struct { const char* file; core::Cartridge cart; } cases[] = {
        {"song.trace", test_support::TraceSongCart()},
        {"commands.trace", test_support::TraceCommandsCart()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Trace trace = ReadTrace(c.file);
        ASSERT_EQ(trace.frames.size(), 300u);
        // 300 frames at 60 a second are 5 seconds.
        const core::CartRender render = core::RenderCart(c.cart, 300.0 / 60);
        ASSERT_FALSE(render.failure) << render.failure->message;
        // The loop below indexes both lists with one counter, so their sizes must agree first. A
        // failed ASSERT leaves the whole test, and the cartridges after it are not run.
        ASSERT_EQ(render.ticks.size(), trace.frames.size());
        int wrong = 0;
        // Reporting stops after five wrong frames, since one early slip can put every later frame
        // out.
        for (std::size_t f = 0; f < trace.frames.size() && wrong < 5; ++f) {
            const std::string line = Line(render.ticks[f], trace);
            if (line != trace.frames[f]) {
                ++wrong;
                ADD_FAILURE() << "frame " << f << "\n  TIC-80: " << trace.frames[f] << "\n  model:  " << line;
            }
        }
    }
}

// The root mean square of each tick's left and right samples, as TIC-80's own sound gives them.
std::vector<std::array<double, 2>> ReadLevels(const std::string& name) {
    std::vector<std::array<double, 2>> levels;
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/" + name);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        // Starting from zeros means a line with a number missing reads as silence on that side.
        std::array<double, 2> tick{};
        fields >> tick[0] >> tick[1];
        levels.push_back(tick);
    }
    return levels;
}

TEST(Tic80Trace, EachTicksLoudnessIsTic80sOnBothSides) {
    // The synthesis is the program's own (its band-limited step is not TIC-80's), so the samples
    // differ a little; each tick's level on each side must stay near TIC-80's, which a wrong
    // lag, scale, stereo side or noise would break.
    const struct { const char* file; core::Cartridge cart; } cases[] = {
        {"song.levels", test_support::TraceSongCart()},
        {"commands.levels", test_support::TraceCommandsCart()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto levels = ReadLevels(c.file);
        ASSERT_EQ(levels.size(), 300u);
        const core::CartRender render = core::RenderCart(c.cart, 300.0 / 60);
        ASSERT_EQ(render.audio.Frames(), 300u * core::kFramesPerTick);
        int wrong = 0;
        // The limit is tested once a tick, so a tick wrong on both sides can bring the reports to
        // six.
        for (std::size_t f = 0; f < levels.size() && wrong < 5; ++f) {
            for (int side = 0; side < 2; ++side) {
                double sum = 0;
                for (int n = 0; n < core::kFramesPerTick; ++n) {
                    // Samples are interleaved left then right. With 735 frames a tick, frame 10 of
                    // tick 2 on the right is sample (1470 + 10) x 2 + 1 = 2961.
                    const double v = render.audio.samples[(f * core::kFramesPerTick + static_cast<std::size_t>(n)) * 2 + static_cast<std::size_t>(side)];
                    sum += v * v;
                }
                const double level = std::sqrt(sum / core::kFramesPerTick);
                const double expected = levels[f][static_cast<std::size_t>(side)];
                // The fixed 100 keeps near-silent ticks from failing on tiny differences: an
                // expected 2000 allows 400 either way, an expected 0 allows 100.
                if (std::abs(level - expected) > 0.15 * expected + 100) {
                    ++wrong;
                    ADD_FAILURE() << "tick " << f << " side " << side << ": TIC-80 " << expected << ", model " << level;
                }
            }
        }
    }
}

}  // namespace
