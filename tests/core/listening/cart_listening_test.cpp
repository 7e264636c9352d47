#include "core/listening/cart_listening.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/lua_player.h"
#include "core/cart/song_export.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "support/mod_builder.h"

namespace {

using test_support::BuildMod;
using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

// ProTracker periods of octave 1, C to B; octave n + 1 halves them.
constexpr int kOctaveOne[12] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453};

int Period(int octave, int semitone) { return kOctaveOne[semitone] >> (octave - 1); }

CellBytes At(int pattern, int row, int channel, std::array<std::uint8_t, 4> bytes) {
    return {.pattern = pattern, .row = row, .channel = channel, .bytes = bytes};
}

// One cycle of 32 bytes, looped over its whole length.
SampleRecipe Looped(std::vector<std::int8_t> cycle) {
    return {.volume = 64, .loopStartWords = 0, .loopLengthWords = static_cast<int>(cycle.size() / 2), .data = std::move(cycle)};
}

SampleRecipe Square() {
    std::vector<std::int8_t> cycle(32, 90);
    std::fill(cycle.begin() + 16, cycle.end(), -90);
    return Looped(cycle);
}

SampleRecipe Saw() {
    std::vector<std::int8_t> cycle(32);
    for (int i = 0; i < 32; ++i) cycle[i] = static_cast<std::int8_t>(-120 + i * 240 / 31);
    return Looped(cycle);
}

// A short burst of noise that fades out, played once: a snare-like drum.
SampleRecipe Drum() {
    std::vector<std::int8_t> data(2400);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < data.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double fade = 1.0 - double(i) / data.size();
        data[i] = static_cast<std::int8_t>((static_cast<int>(state >> 24) - 128) * fade);
    }
    return {.volume = 48, .data = data};
}

// Two patterns of a four-channel song at speed 6, tempo 125 (8 rows a second): a melody on a
// square that fades with a volume slide after each note, a bass line on a saw, a drum every
// fourth row between the bass notes, and chords held as 0xy arpeggios; each pattern's third bar
// of 16 rows is silent (C00 on every channel), so that the loudness rises and falls.
constexpr int kSilentBar = 2;

ModRecipe FixtureSong() {
    ModRecipe recipe{.title = "listening", .songLength = 2, .restartByte = 127, .order = {0, 1}, .patterns = 2};
    recipe.samples = {Square(), Saw(), Drum()};
    // Semitones above C of a C major melody, one note every two rows.
    const int melody[2][32] = {{0, 4, 7, 4, 9, 7, 4, 2, 0, 2, 4, 5, 7, 9, 11, 7, 5, 4, 2, 0, 2, 4, 5, 4, 2, 11, 7, 2, 0, 4, 7, 0},
                               {9, 7, 5, 4, 5, 7, 9, 11, 0, 11, 9, 7, 5, 4, 2, 4, 7, 5, 4, 2, 0, 2, 4, 7, 9, 7, 5, 4, 2, 11, 7, 0}};
    // Each bar's root, which the bass plays on every beat of four rows and the chord is built on,
    // with 0xy's two steps above it: major (4, 7) or minor (3, 7).
    const int roots[2][4] = {{0, 9, 5, 7}, {5, 7, 9, 0}};
    const int chordSteps[2][4] = {{0x47, 0x37, 0x47, 0x47}, {0x47, 0x47, 0x37, 0x47}};
    for (int p = 0; p < 2; ++p) {
        for (int channel = 0; channel < 4; ++channel) recipe.cells.push_back(At(p, kSilentBar * 16, channel, CellOf(0, 0, 0xC, 0)));
        for (int i = 0; i < 32; ++i) {
            if (i / 8 == kSilentBar) continue;
            // The low degrees of each bar's second half an octave up, so the melody spans two octaves.
            const int degree = melody[p][i];
            const int octave = degree < 5 && i % 8 >= 4 ? 3 : 2;
            recipe.cells.push_back(At(p, 2 * i, 0, CellOf(Period(octave, degree), 1)));
            recipe.cells.push_back(At(p, 2 * i + 1, 0, CellOf(0, 0, 0xA, 0x04)));
        }
        for (int bar = 0; bar < 4; ++bar) {
            if (bar == kSilentBar) continue;
            for (int beat = 0; beat < 4; ++beat) {
                const int row = bar * 16 + beat * 4;
                recipe.cells.push_back(At(p, row, 1, CellOf(Period(1, roots[p][bar]), 2)));
                recipe.cells.push_back(At(p, row + 2, 2, CellOf(Period(3, 0), 3)));
            }
            const int root = roots[p][bar];
            for (int row = bar * 16; row < bar * 16 + 16; ++row) {
                const bool first = row == bar * 16;
                if (p == 0 && row == 0)
                    recipe.cells.push_back(At(p, row, 3, CellOf(Period(2, root), 1, 0xF, 125)));
                else
                    recipe.cells.push_back(At(p, row, 3, CellOf(first ? Period(2, root) : 0, first ? 1 : 0, 0x0, chordSteps[p][bar])));
            }
        }
    }
    return recipe;
}

struct Exported {
    std::vector<std::uint8_t> file;
    std::unique_ptr<core::ModuleImage> image = std::make_unique<core::ModuleImage>();
    core::ExportResult result;
};

std::unique_ptr<Exported> Export(std::vector<std::uint8_t> file) {
    auto exported = std::make_unique<Exported>();
    exported->file = std::move(file);
    std::istringstream in(std::string(exported->file.begin(), exported->file.end()));
    core::ReadModule(in, exported->file.size(), *exported->image);
    exported->result = core::ExportSong(*exported->image);
    return exported;
}

// The figures the test holds a cart to: each a floor or a ceiling.
enum class Figure { Chroma, Onset, Loudness, NoisyShare, NoiseWhereTone };

const char* Name(Figure figure) {
    switch (figure) {
        case Figure::Chroma: return "chroma similarity";
        case Figure::Onset: return "onset correlation";
        case Figure::Loudness: return "loudness correlation";
        case Figure::NoisyShare: return "noisy share";
        case Figure::NoiseWhereTone: return "noise where tone";
    }
    return "";
}

double Value(const core::CartListening& listening, Figure figure) {
    switch (figure) {
        case Figure::Chroma: return listening.figures.chromaSimilarity;
        case Figure::Onset: return listening.figures.onsetCorrelation;
        case Figure::Loudness: return listening.figures.loudnessCorrelation;
        case Figure::NoisyShare: return listening.figures.noisyShare;
        case Figure::NoiseWhereTone: break;  // one per channel
    }
    return core::kNoFigure;
}

struct Limits {
    double chroma;          // at least
    double onset;           // at least
    double loudness;        // at least
    double noisyShare;      // at most
    std::array<double, 4> noiseWhereTone;  // at most, per cart channel; a channel with no tone passes
};

// Whether the figure is on the good side of its limit; a missing figure never is.
bool Passes(const core::CartListening& listening, Figure figure, const Limits& limits) {
    if (figure == Figure::NoiseWhereTone) {
        for (int c = 0; c < 4; ++c)
            if (listening.noiseWhereTone[c].toneTicks > 0 && listening.noiseWhereTone[c].Share() > limits.noiseWhereTone[c]) return false;
        return true;
    }
    const double value = Value(listening, figure);
    if (std::isnan(value)) return false;
    switch (figure) {
        case Figure::Chroma: return value >= limits.chroma;
        case Figure::Onset: return value >= limits.onset;
        case Figure::Loudness: return value >= limits.loudness;
        case Figure::NoisyShare: return value <= limits.noisyShare;
        case Figure::NoiseWhereTone: break;
    }
    return false;
}

constexpr Figure kAllFigures[] = {Figure::Chroma, Figure::Onset, Figure::Loudness, Figure::NoisyShare, Figure::NoiseWhereTone};

std::string Describe(const core::CartListening& listening) {
    std::ostringstream text;
    text.precision(3);
    for (const Figure figure : {Figure::Chroma, Figure::Onset, Figure::Loudness, Figure::NoisyShare})
        text << Name(figure) << " " << Value(listening, figure) << ", ";
    text << "noise where tone";
    for (const core::NoiseWhereTone& channel : listening.noiseWhereTone) text << " " << channel.Share();
    text << ", onset lag " << listening.figures.onsetLag << ", over " << listening.seconds << " s";
    return text.str();
}

// The fixture song's cart meets these with some margin: it measures chroma 0.89, onset 0.72,
// loudness 0.99, noisy share 0.00 and no noise where the module has a tone. With all waves noise
// the noisy share is 1.00 and every tone channel is noise; with the notes a semitone up chroma
// is 0.38; with the rows half as long again onset is -0.16 and loudness -0.34.
constexpr Limits kFixtureLimits = {.chroma = 0.8, .onset = 0.6, .loudness = 0.8, .noisyShare = 0.1, .noiseWhereTone = {0.05, 0.05, 0.05, 0.05}};
constexpr double kFixtureSeconds = 8.0;

// Faults planted in an exported cart, each the way a broken export would show it.
void AllWavesNoise(core::ExportResult& exported) {
    for (core::CartBank& bank : exported.cart.banks)
        for (auto& wave : bank.waves) wave.fill(0);
}

void NotesASemitoneUp(core::ExportResult& exported) {
    for (core::CartBank& bank : exported.cart.banks)
        for (auto& pattern : bank.patterns)
            for (int row = 0; row < core::kTicPatternRows; ++row) {
                std::uint8_t* bytes = &pattern[row * core::kTicRowBytes];
                core::TicRow cell = core::UnpackTicRow(bytes);
                if (cell.note < 4) continue;  // no note, or a note-off
                if (cell.note == 15 && cell.octave < 7) {
                    cell.note = 4;
                    ++cell.octave;
                } else if (cell.note < 15) {
                    ++cell.note;
                }
                const auto packed = core::PackTicRow(cell);
                std::copy(packed.begin(), packed.end(), bytes);
            }
}

// Every row lasts half as long again: the player's code with each run's tempo at two thirds.
void TimingStretched(core::ExportResult& exported) {
    std::vector<core::PlayerSong> songs;
    for (const core::ExportedSong& song : exported.songs) songs.push_back(song.player);
    for (core::PlayerSong& song : songs)
        for (core::FlowRun& run : song.runs) run.tempo = run.tempo * 2 / 3;
    exported.cart.code = core::PlayerProgram(songs);
}

TEST(CartListening, FixtureSongsCartSoundsLikeItsModule) {
    const auto exported = Export(BuildMod(FixtureSong()));
    ASSERT_FALSE(exported->result.failure) << exported->result.failure->message;
    const core::CartListening listening = core::ListenToCart(exported->file, exported->result.cart, kFixtureSeconds);
    ASSERT_FALSE(listening.failure) << listening.failure->message;
    EXPECT_NEAR(listening.seconds, kFixtureSeconds, 0.05);
    for (const Figure figure : kAllFigures) EXPECT_TRUE(Passes(listening, figure, kFixtureLimits)) << Name(figure) << ": " << Describe(listening);
    // The drum channel has no tone to be noise on; the others do.
    for (const int channel : {0, 1, 3}) EXPECT_GT(listening.noiseWhereTone[channel].toneTicks, 60 * kFixtureSeconds / 2) << channel;
}

TEST(CartListening, SaysWhyItCannotCompare) {
    const auto exported = Export(BuildMod(FixtureSong()));
    ASSERT_FALSE(exported->result.failure) << exported->result.failure->message;
    core::Cartridge broken = exported->result.cart;
    broken.code = "function TIC() error('stopped') end";
    const std::vector<std::uint8_t> notAModule(2000, 0x55);
    const struct {
        const char* name;
        std::span<const std::uint8_t> module;
        const core::Cartridge& cart;
        core::CartChannels channels;
        std::string said;
    } cases[] = {
        {"a module libopenmpt cannot read", notAModule, exported->result.cart, core::kFirstFourChannels, "libopenmpt"},
        {"a channel the module does not have", exported->file, exported->result.cart, {0, 1, 2, 4}, "channel"},
        {"a cart whose code stops", exported->file, broken, core::kFirstFourChannels, "stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::CartListening listening = core::ListenToCart(c.module, c.cart, 1.0, c.channels);
        ASSERT_TRUE(listening.failure);
        EXPECT_NE(listening.failure->message.find(c.said), std::string::npos) << listening.failure->message;
    }
}

struct PlantedFault {
    const char* name;
    std::function<void(core::ExportResult&)> plant;
    Figure breaks;
};

TEST(CartListening, PlantedFaultsBreakTheirFigure) {
    const PlantedFault faults[] = {
        {"all waves noise", AllWavesNoise, Figure::NoisyShare},
        {"all waves noise", AllWavesNoise, Figure::NoiseWhereTone},
        {"notes a semitone up", NotesASemitoneUp, Figure::Chroma},
        {"timing stretched by half", TimingStretched, Figure::Onset},
        {"timing stretched by half", TimingStretched, Figure::Loudness},
    };
    const auto exported = Export(BuildMod(FixtureSong()));
    ASSERT_FALSE(exported->result.failure) << exported->result.failure->message;
    std::string lastFault;
    core::CartListening listening;
    for (const PlantedFault& fault : faults) {
        if (fault.name != lastFault) {  // the same fault is listened to once for all its figures
            core::ExportResult faulty = exported->result;
            fault.plant(faulty);
            listening = core::ListenToCart(exported->file, faulty.cart, kFixtureSeconds);
            lastFault = fault.name;
        }
        ASSERT_FALSE(listening.failure) << fault.name << ": " << listening.failure->message;
        EXPECT_FALSE(Passes(listening, fault.breaks, kFixtureLimits)) << fault.name << " keeps " << Name(fault.breaks) << ": " << Describe(listening);
    }
}

// The shared modules' carts, against floors a little below what the export reaches (chroma
// 0.05, onset and loudness 0.07 below; noisy share and noise where tone 0.05 above), so that a
// change that makes any of them sound further from its module fails here. The first 15 s of each
// (hiscreen's song lasts 7.7 s, jump's 14.1 s) measure, chroma / onset / loudness / noisy share /
// noise where tone per channel:
//   AnarchyMenu1       0.90 0.28  0.55 0.00  0 0 0 0
//   dreamfish-sanxion  0.78 0.75  0.69 0.00  0 0 0 0
//   hiscreen           0.96 0.90  0.94 0.03  0 0 0 0
//   jump               0.87 0.83  0.77 0.07  0 0.21 0 0
//   starpaws           0.65 0.63  0.45 0.00  0 0 0 0.31
// jump's channel 2 and starpaws' 4 play snares as noise where libopenmpt's channel measures as
// a tone on their loud knock. Their noisy share is now 0.14 and 0.21: TIC-80's noise steps at
// half the rate of the sample's bytes, so its power lies evenly over the band the sample holds,
// where a recorded snare's falls; over that band the cart's frames measure flatter than the
// module's (at the note of the period, 0.03 and 0.05, the noise rumbled low and its loud low peaks
// outweighed the other channels' notes in the pitch classes heard, chroma 0.885 and 0.873 then).
struct SharedModule {
    const char* file;
    Limits limits;
};

constexpr double kSharedSeconds = 15.0;

TEST(CartListening, SharedModulesKeepTheirFigures) {
    const std::filesystem::path folder = VANTREL_SHARED_MODS;
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no shared modules beside the repository";
    const SharedModule modules[] = {
        {"AnarchyMenu1.mod", {.chroma = 0.85, .onset = 0.21, .loudness = 0.48, .noisyShare = 0.05, .noiseWhereTone = {0.05, 0.05, 0.05, 0.05}}},
        {"dreamfish-sanxion.mod", {.chroma = 0.73, .onset = 0.68, .loudness = 0.62, .noisyShare = 0.05, .noiseWhereTone = {0.05, 0.05, 0.05, 0.05}}},
        {"hiscreen.mod", {.chroma = 0.91, .onset = 0.83, .loudness = 0.87, .noisyShare = 0.08, .noiseWhereTone = {0.05, 0.05, 0.05, 0.05}}},
        {"jump.mod", {.chroma = 0.82, .onset = 0.76, .loudness = 0.70, .noisyShare = 0.19, .noiseWhereTone = {0.05, 0.26, 0.05, 0.05}}},
        {"starpaws.mod", {.chroma = 0.60, .onset = 0.56, .loudness = 0.38, .noisyShare = 0.26, .noiseWhereTone = {0.05, 0.05, 0.05, 0.36}}},
    };
    for (const SharedModule& module : modules) {
        const std::filesystem::path path = folder / module.file;
        if (!std::filesystem::exists(path)) continue;
        std::ifstream in(path, std::ios::binary);
        const auto exported = Export({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        ASSERT_FALSE(exported->result.failure) << module.file << ": " << exported->result.failure->message;
        const core::CartListening listening = core::ListenToCart(exported->file, exported->result.cart, kSharedSeconds);
        ASSERT_FALSE(listening.failure) << module.file << ": " << listening.failure->message;
        for (const Figure figure : kAllFigures)
            EXPECT_TRUE(Passes(listening, figure, module.limits)) << module.file << ": " << Name(figure) << ": " << Describe(listening);
        std::cout << module.file << ": " << Describe(listening) << "\n";
    }
}

}  // namespace
