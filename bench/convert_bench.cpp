// Conversion speed over a whole module: every channel of every pattern of a 255-pattern module.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/convert/convert_pattern.h"
#include "core/module/octave_shift.h"

namespace {

// Times the pattern converter and the octave shifter on generated module text. RowMaker draws
// pseudo-random rows from its own state, and two builders collect them before timing starts: one
// as whole text per channel, the other as a list of single rows. Each benchmark counts the rows it
// has handled and reports them per second.
constexpr int kPatterns = 255;
constexpr int kRowsPerPattern = 64;

// A fixed linear congruential sequence, so every run converts the same text.
class RowMaker {
public:
    // A row has a fixed width of 11 characters: 3 for the note, 5 for the sample, 3 for the
    // effect.
    std::string Next() { return Note() + Sample() + Effect(); }

private:
    std::uint32_t Draw(std::uint32_t n) {
        // Unsigned arithmetic wraps at 32 bits by definition. The low 8 bits repeat soonest in
        // such a sequence, so they are dropped. From 12345 the state becomes 87628868, shifts to
        // 342300, and Draw(3) gives 0. n must not be 0.
        m_state = m_state * 1664525u + 1013904223u;
        return (m_state >> 8) % n;
    }

    std::string Note() {
        static constexpr const char* kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                 "F#", "G-", "G#", "A-", "A#", "B-"};
        if (Draw(3) == 0) return "...";
        return kNames[Draw(12)] + std::to_string(1 + Draw(5));
    }

    std::string Sample() {
        if (Draw(2) == 0) return ".....";
        char text[8];
        // Pads to two digits, so 7 gives "07..."; five characters and the terminator fit the 8
        // bytes.
        std::snprintf(text, sizeof text, "%.2d...", static_cast<int>(1 + Draw(31)));
        return text;
    }

    std::string Effect() {
        static constexpr const char* kEffects[] = {"C40", "C20", "E01", "037", "B02", "D00", "104", "902"};
        if (Draw(2) == 0) return "...";
        return kEffects[Draw(8)];
    }

    std::uint32_t m_state = 12345;
};

std::vector<core::ChannelTexts> MakeModulePatterns() {
    RowMaker maker;
    std::vector<core::ChannelTexts> patterns(kPatterns);
    for (auto& channels : patterns)
        for (auto& text : channels)
            for (int row = 0; row < kRowsPerPattern; ++row) text += maker.Next() + "\r\n";
    return patterns;
}

std::vector<std::vector<std::string>> MakeChannelRows() {
    RowMaker maker;
    std::vector<std::vector<std::string>> channels(kPatterns);
    for (auto& rows : channels)
        for (int row = 0; row < kRowsPerPattern; ++row) rows.push_back(maker.Next());
    return channels;
}

void ConvertModule(benchmark::State& state) {
    const auto patterns = MakeModulePatterns();
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (const auto& channels : patterns) {
            auto converted = core::ConvertPattern(channels);
            benchmark::DoNotOptimize(converted);
        }
        rows += std::int64_t{kPatterns} * core::kChannelCount * kRowsPerPattern;
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(ConvertModule)->Unit(benchmark::kMillisecond);

void ShiftOctavesOfModuleChannel(benchmark::State& state) {
    auto channels = MakeChannelRows();
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (auto& channelRows : channels) {
            // Shifts in place, so each later pass starts from the rows the previous one left.
            core::ShiftOctaves(channelRows, core::Direction::Up);
            core::ShiftOctaves(channelRows, core::Direction::Down);
            benchmark::DoNotOptimize(channelRows.data());
        }
        // Both directions count: 255 x 64 x 2 = 32640 rows a pass.
        rows += std::int64_t{kPatterns} * kRowsPerPattern * 2;
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(ShiftOctavesOfModuleChannel)->Unit(benchmark::kMicrosecond);

}  // namespace
