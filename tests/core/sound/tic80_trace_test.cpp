// The model's sound registers against TIC-80's own, frame for frame, on cartridges built in code
// (tests/data/README.md says how TIC-80 recorded them).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/sound/cart_playback.h"
#include "support/trace_carts.h"

namespace {

struct Trace {
    std::map<std::string, int> waves;  // 32 hex digits: number
    std::vector<std::string> frames;
};

Trace ReadTrace(const std::string& name) {
    Trace trace;
    std::ifstream in(std::string(VANTREL_TEST_DATA) + "/" + name);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("wave ", 0) == 0) {
            std::istringstream fields(line.substr(5));
            int number = 0;
            std::string bytes;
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
        std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>((registers.stereo >> (8 * c)) & 0xFF));
        line += text;
    }
    line += ' ';
    for (int c = 0; c < 4; ++c) {
        std::string bytes;
        for (int i = 0; i < 16; ++i) {
            std::snprintf(text, sizeof text, "%02x", registers.Wave(c)[i]);
            bytes += text;
        }
        const auto known = trace.waves.find(bytes);
        if (known == trace.waves.end()) {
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
        const core::CartRender render = core::RenderCart(c.cart, 300.0 / 60);
        ASSERT_FALSE(render.failure) << render.failure->message;
        ASSERT_EQ(render.ticks.size(), trace.frames.size());
        int wrong = 0;
        for (std::size_t f = 0; f < trace.frames.size() && wrong < 5; ++f) {
            const std::string line = Line(render.ticks[f], trace);
            if (line != trace.frames[f]) {
                ++wrong;
                ADD_FAILURE() << "frame " << f << "\n  TIC-80: " << trace.frames[f] << "\n  model:  " << line;
            }
        }
    }
}

}  // namespace
