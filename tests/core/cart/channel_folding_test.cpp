#include "core/cart/channel_folding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "core/cart/song_export.h"
#include "core/cart/song_flow.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "support/cells.h"
#include "support/lcg.h"
#include "support/mod_builder.h"
#include "support/player_check.h"

namespace {

using test_support::CellBytes;
using test_support::CellOf;
using test_support::ModRecipe;
using test_support::SampleRecipe;

// The heaviest set with at most k overlapping, by trying every subset.
std::int64_t BruteForceBest(const std::vector<core::WeightedInterval>& intervals, int k) {
    std::int64_t best = 0;
    const int n = static_cast<int>(intervals.size());
    for (int mask = 0; mask < (1 << n); ++mask) {
        std::map<int, int> depth;
        std::int64_t weight = 0;
        for (int i = 0; i < n; ++i)
            if (mask >> i & 1) {
                weight += intervals[i].weight;
                for (int t = intervals[i].start; t < intervals[i].end; ++t) ++depth[t];
            }
        bool fits = true;
        for (const auto& [t, d] : depth) fits = fits && d <= k;
        if (fits) best = std::max(best, weight);
    }
    return best;
}

TEST(HeaviestIntervals, FindsTheBestSetThatKVoicesCanPlay) {
    Lcg random(7);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const int k = 1 + trial % 4;
        std::vector<core::WeightedInterval> intervals;
        const int count = 4 + static_cast<int>(random.Uniform() * 9);
        for (int i = 0; i < count; ++i) {
            const int start = static_cast<int>(random.Uniform() * 16);
            const int length = 1 + static_cast<int>(random.Uniform() * 8);
            intervals.push_back({start, start + length, 1 + static_cast<std::int64_t>(random.Uniform() * 100)});
        }
        const std::vector<bool> kept = core::HeaviestIntervals(intervals, k);
        std::int64_t weight = 0;
        std::map<int, int> depth;
        for (std::size_t i = 0; i < intervals.size(); ++i)
            if (kept[i]) {
                weight += intervals[i].weight;
                for (int t = intervals[i].start; t < intervals[i].end; ++t) ++depth[t];
            }
        for (const auto& [t, d] : depth) EXPECT_LE(d, k) << "at " << t;
        EXPECT_EQ(weight, BruteForceBest(intervals, k));
    }
}

// Random songs of 6 to 12 channels: every voice plays one note at a time, every note is kept
// or counted as dropped, and a line whose next note starts as its last ends stays on its voice.
TEST(FoldNotes, VoicesNeverOverlapAndLinesStayOnTheirVoice) {
    Lcg random(11);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const int channels = 6 + trial % 7;
        std::vector<core::FoldNote> notes;
        for (int channel = 0; channel < channels; ++channel) {
            int at = static_cast<int>(random.Uniform() * 4);
            while (at < 128) {
                const int length = 1 + static_cast<int>(random.Uniform() * 8);
                core::FoldNote note;
                note.channel = channel;
                note.start = at;
                note.length = length;
                note.seconds = length * 0.12;
                note.pitch = 40 + channel * 3 + static_cast<int>(random.Uniform() * 12);
                note.level = 0.2 + random.Uniform() * 0.8;
                note.instrument = 1 + channel % 3;
                note.drum = channel == 0;
                note.noise = channel == 0;
                note.chordable = random.Uniform() < 0.5;
                notes.push_back(note);
                at += length + (random.Uniform() < 0.3 ? 1 : 0);
            }
        }
        const core::Folding folding = core::FoldNotes(notes);
        int kept = 0;
        for (int voice = 0; voice < core::kTicChannels; ++voice) {
            const auto& placed = folding.voices[voice];
            for (std::size_t i = 0; i < placed.size(); ++i) {
                EXPECT_LT(placed[i].start, placed[i].end);
                EXPECT_EQ(folding.voiceOf[placed[i].note], voice);
                if (i > 0) {
                    EXPECT_LE(placed[i - 1].end, placed[i].start) << "voice " << voice;
                }
            }
            kept += static_cast<int>(placed.size());
        }
        for (const core::FoldChord& chord : folding.chords) kept += static_cast<int>(chord.others.size());
        int dropped = 0;
        for (const auto& [role, count] : folding.dropped) dropped += count;
        EXPECT_EQ(kept + dropped, static_cast<int>(notes.size()));
        // Lines: a kept note that follows its channel's kept note without a gap is on the same
        // voice (a chord's notes play on their lowest note's line).
        std::set<int> inChords;
        for (const core::FoldChord& chord : folding.chords) inChords.insert(chord.others.begin(), chord.others.end());
        std::map<int, const core::FoldNote*> last;
        std::map<int, int> lastIndex;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            if (folding.voiceOf[i] < 0 || inChords.count(static_cast<int>(i))) continue;
            const int channel = notes[i].channel;
            if (last.count(channel) && last[channel]->start + last[channel]->length == notes[i].start) {
                EXPECT_EQ(folding.voiceOf[i], folding.voiceOf[lastIndex[channel]]) << "note " << i;
            }
            last[channel] = &notes[i];
            lastIndex[channel] = static_cast<int>(i);
        }
    }
}

core::FoldNote Tone(int channel, int start, int length, double level, double pitch, int instrument) {
    core::FoldNote note;
    note.channel = channel;
    note.start = start;
    note.length = length;
    note.seconds = length * 0.12;
    note.pitch = pitch;
    note.level = level;
    note.instrument = instrument;
    return note;
}

// A note is worth its share of the mix's power while it sounds: where one voice too many
// sounds, the note that carries a quiet passage stays and the one under a loud tutti goes,
// though the second is the louder and the longer.
TEST(FoldNotes, KeepsTheNoteThatCarriesAQuietPassageOverOneUnderATutti) {
    std::vector<core::FoldNote> notes;
    for (int channel = 0; channel < 3; ++channel) {
        const double pitch = 40 + 5 * channel;
        notes.push_back(Tone(channel, 0, 4, 0.1, pitch, 1 + channel));
        notes.push_back(Tone(channel, 4, 8, 1.0, pitch, 1 + channel));
        notes.push_back(Tone(channel, 12, 4, 0.1, pitch, 1 + channel));
    }
    const int quietPassage = static_cast<int>(notes.size());
    notes.push_back(Tone(3, 0, 6, 0.3, 60, 4));  // most of what rows 0 to 3 hold
    const int underTutti = static_cast<int>(notes.size());
    notes.push_back(Tone(4, 4, 8, 0.5, 62, 5));  // a small part of rows 4 to 11
    // Levels count beside one another only: the same song a million times quieter folds alike.
    for (const double scale : {1.0, 1e-6}) {
        SCOPED_TRACE(scale);
        std::vector<core::FoldNote> scaled = notes;
        for (core::FoldNote& note : scaled) note.level *= scale;
        const core::Folding folding = core::FoldNotes(scaled);
        EXPECT_GE(folding.voiceOf[quietPassage], 0);
        EXPECT_LT(folding.voiceOf[underTutti], 0);
        for (int i = 0; i < quietPassage; ++i) EXPECT_GE(folding.voiceOf[i], 0) << "note " << i;
    }
}

// Five notes as loud and as long for four voices: the bass and three harmony notes stay, the
// drum goes (its loudness is in its share already; the harmony's pitches are what the ear misses).
TEST(FoldNotes, AHarmonyNoteOutweighsADrumAsLoud) {
    std::vector<core::FoldNote> notes;
    for (int channel = 0; channel < 4; ++channel) notes.push_back(Tone(channel, 0, 4, 0.8, 40 + 7 * channel, 1 + channel));
    core::FoldNote drum = Tone(4, 0, 4, 0.8, 60, 9);
    drum.drum = true;
    drum.noise = true;
    notes.push_back(drum);
    const core::Folding folding = core::FoldNotes(notes);
    for (int i = 0; i < 4; ++i) EXPECT_GE(folding.voiceOf[i], 0) << "note " << i;
    EXPECT_LT(folding.voiceOf[4], 0);
    EXPECT_EQ(folding.roles[0], core::FoldRole::Bass);
    EXPECT_EQ(folding.roles[4], core::FoldRole::Rhythm);
}

// Two channels play one tune a row apart, as loud: the second repeats the first, never the first
// the second, though the tune comes back to pitches the second has just played.
TEST(FoldNotes, InACanonTheFollowerIsTheEcho) {
    const double tune[] = {60, 62, 60, 62, 64, 60, 64, 62};
    std::vector<core::FoldNote> notes;
    for (int k = 0; k < 8; ++k) {
        notes.push_back(Tone(0, 2 * k, 2, 0.5, tune[k], 1));
        notes.push_back(Tone(1, 2 * k + 1, 2, 0.5, tune[k], 1));
    }
    const core::Folding folding = core::FoldNotes(notes);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(folding.roles[i] == core::FoldRole::Echo, notes[i].channel == 1);
    }
}

// A note sounding on in the background after its channel's next note (dropped here) goes on on
// its head's TIC-80 channel, though another has been free longer and holds its role.
TEST(FoldNotes, ANoteInTheBackgroundStaysOnItsHeadsChannel) {
    std::vector<core::FoldNote> notes = {Tone(0, 0, 4, 0.5, 60, 1), Tone(1, 0, 8, 0.5, 70, 2), Tone(2, 0, 8, 0.5, 72, 3),
                                         Tone(3, 0, 2, 0.5, 40, 4), Tone(16, 4, 4, 0.3, 60, 1)};
    notes[4].head = 0;
    const core::Folding folding = core::FoldNotes(notes);
    ASSERT_GE(folding.voiceOf[0], 0);
    ASSERT_GE(folding.voiceOf[3], 0);
    EXPECT_NE(folding.voiceOf[3], folding.voiceOf[0]);
    EXPECT_EQ(folding.voiceOf[4], folding.voiceOf[0]);
    // Without its head, the same note takes the voice free the longest.
    notes[4].head = -1;
    EXPECT_EQ(core::FoldNotes(notes).voiceOf[4], folding.voiceOf[3]);
}

// A note TIC-80 plays poorly (not playable) is kept where, without it, the passage is silent.
// Held long (4 s), it is dropped where a playable note sounds beside it all along, though a voice
// is free; short (1.9 s), it takes a free voice, but never one a playable note wants.
TEST(FoldNotes, ANoteTicCannotPlayWellFillsSilencesAndWhenShortAFreeVoice) {
    const struct {
        const char* name;
        std::vector<core::FoldNote> playable;  // on channels 0 to 3
        double seconds;                        // the poor note's, over its 16 rows
        bool kept;
    } cases[] = {
        {"long, alone after the line ends", {Tone(0, 0, 8, 0.5, 48, 1)}, 4.0, true},
        {"long, alone before the line starts", {Tone(0, 8, 8, 0.5, 48, 1)}, 4.0, true},
        {"long, under a line all along", {Tone(0, 0, 16, 0.5, 48, 1)}, 4.0, false},
        {"long, under a line of notes without a gap", {Tone(0, 0, 8, 0.5, 48, 1), Tone(0, 8, 8, 0.5, 50, 1)}, 4.0, false},
        {"long, under four lines, one ending early", {Tone(0, 0, 12, 0.5, 48, 1), Tone(1, 0, 16, 0.5, 52, 2),
                                                      Tone(2, 0, 16, 0.5, 55, 3), Tone(3, 0, 16, 0.5, 59, 4)}, 4.0, false},
        {"short, alone after the line ends", {Tone(0, 0, 8, 0.5, 48, 1)}, 1.9, true},
        {"short, under a line all along", {Tone(0, 0, 16, 0.5, 48, 1)}, 1.9, true},
        {"short, under a line of notes without a gap", {Tone(0, 0, 8, 0.5, 48, 1), Tone(0, 8, 8, 0.5, 50, 1)}, 1.9, true},
        {"short, under three lines", {Tone(0, 0, 16, 0.5, 48, 1), Tone(1, 0, 16, 0.5, 52, 2), Tone(2, 0, 16, 0.5, 55, 3)}, 1.9, true},
        {"short, under four lines, one ending early", {Tone(0, 0, 12, 0.5, 48, 1), Tone(1, 0, 16, 0.5, 52, 2),
                                                       Tone(2, 0, 16, 0.5, 55, 3), Tone(3, 0, 16, 0.5, 59, 4)}, 1.9, false},
        {"short, under four lines a third as loud", {Tone(0, 0, 16, 0.1, 48, 1), Tone(1, 0, 16, 0.1, 52, 2),
                                                     Tone(2, 0, 16, 0.1, 55, 3), Tone(3, 0, 16, 0.1, 59, 4)}, 1.9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<core::FoldNote> notes = c.playable;
        core::FoldNote poor = Tone(4, 0, 16, 0.3, 60, 9);
        poor.seconds = c.seconds;
        poor.playable = false;
        notes.push_back(poor);
        const core::Folding folding = core::FoldNotes(notes);
        EXPECT_EQ(folding.voiceOf.back() >= 0, c.kept);
        for (std::size_t i = 0; i + 1 < notes.size(); ++i) EXPECT_GE(folding.voiceOf[i], 0) << "note " << i;
    }
}

// Five notes for four voices, one a doubling of the bass (channel 1, as its pitch and 1 dB
// quieter, of another instrument): the doubling is dropped, and the voice it leaves goes to the
// quietest note, which the best set of four had left out.
TEST(FoldNotes, TheVoiceADoublingLeavesGoesToTheNextNote) {
    const std::vector<core::FoldNote> notes = {Tone(0, 0, 16, 0.5, 48, 1), Tone(1, 0, 16, 0.45, 48, 2), Tone(2, 0, 16, 0.3, 64, 3),
                                               Tone(3, 0, 16, 0.3, 67, 4), Tone(4, 0, 16, 0.1, 71, 5)};
    const core::Folding folding = core::FoldNotes(notes);
    EXPECT_LT(folding.voiceOf[1], 0);
    for (const int kept : {0, 2, 3, 4}) EXPECT_GE(folding.voiceOf[kept], 0) << "note " << kept;
    // Without the doubling's instrument being another, it is no doubling and the quietest note goes.
    std::vector<core::FoldNote> same = notes;
    same[1].instrument = 1;
    const core::Folding unison = core::FoldNotes(same);
    EXPECT_GE(unison.voiceOf[1], 0);
    EXPECT_LT(unison.voiceOf[4], 0);
    // A next note that doubles a kept note in turn (the pitch of channel 2's, 1 dB quieter) is left
    // out too: the voice stays free.
    std::vector<core::FoldNote> again = notes;
    again[4].pitch = 64;
    again[4].level = 0.27;
    const core::Folding twice = core::FoldNotes(again);
    EXPECT_LT(twice.voiceOf[1], 0);
    EXPECT_LT(twice.voiceOf[4], 0);
    for (const int kept : {0, 2, 3}) EXPECT_GE(twice.voiceOf[kept], 0) << "note " << kept;
}

// A held note (channel 1, 16 rows at pitch 48) beside a louder line (channel 0) that plays its
// pitch over part of it, with a voice free: the held note is a doubling, dropped, only where the
// line's notes at its pitch lie within it for half its rows or more, are at most 3 dB louder, and
// come from another instrument.
TEST(FoldNotes, ANoteDoublingALouderOneAtItsPitchIsDropped) {
    const struct {
        const char* name;
        std::vector<core::FoldNote> line;  // channel 0's notes
        double heldLevel;
        int heldStart;
        bool kept;
    } cases[] = {
        {"at its pitch for half its rows", {Tone(0, 0, 4, 0.5, 48, 1), Tone(0, 4, 4, 0.5, 55, 1),
                                            Tone(0, 8, 4, 0.5, 48, 1), Tone(0, 12, 4, 0.5, 55, 1)}, 0.45, 0, false},
        {"at its pitch for all its rows", {Tone(0, 0, 16, 0.5, 48, 1)}, 0.45, 0, false},
        {"as loud, from a later channel", {Tone(0, 0, 16, 0.5, 48, 1)}, 0.5, 0, false},
        {"at its pitch for a quarter of its rows", {Tone(0, 0, 4, 0.5, 48, 1), Tone(0, 4, 12, 0.5, 55, 1)}, 0.45, 0, true},
        {"an octave above", {Tone(0, 0, 16, 0.5, 60, 1)}, 0.45, 0, true},
        {"a semitone above", {Tone(0, 0, 16, 0.5, 49, 1)}, 0.45, 0, true},
        {"more than 3 dB louder", {Tone(0, 0, 16, 0.5, 48, 1)}, 0.3, 0, true},
        {"started before it: the held note is an accent on it", {Tone(0, 0, 16, 0.5, 48, 1)}, 0.45, 2, true},
        {"ending after it", {Tone(0, 0, 20, 0.5, 48, 1)}, 0.45, 0, true},
        {"of the same instrument", {Tone(0, 0, 16, 0.5, 48, 2)}, 0.45, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<core::FoldNote> notes = c.line;
        notes.push_back(Tone(1, c.heldStart, 16, c.heldLevel, 48, 2));
        notes.push_back(Tone(2, 0, 20, 0.3, 64, 3));  // a third line, so the held note is not the lowest
        const core::Folding folding = core::FoldNotes(notes);
        EXPECT_EQ(folding.voiceOf[notes.size() - 2] >= 0, c.kept);
        for (std::size_t i = 0; i < c.line.size(); ++i) EXPECT_GE(folding.voiceOf[i], 0) << "note " << i;
        EXPECT_GE(folding.voiceOf.back(), 0);
    }
}

std::string LinesText(const core::ExportSummary& summary) {
    std::string text;
    for (const auto& line : summary.Lines()) text += line + "\n";
    return text;
}

// A looped square of 32 bytes: one cycle per loop.
SampleRecipe Square(int volume) {
    std::vector<std::int8_t> data(32, 100);
    std::fill(data.begin() + 16, data.end(), -100);
    return {.volume = volume, .loopStartWords = 0, .loopLengthWords = 16, .data = data};
}

// A noise hit of about a second at period 428, unlooped.
SampleRecipe NoiseHit() {
    Lcg random(3);
    std::vector<std::int8_t> data(8000);
    for (auto& byte : data) byte = static_cast<std::int8_t>(random.Uniform() * 240 - 120);
    return {.volume = 64, .data = data};
}

// Samples 1 to 8: loud squares 1 and 8, quieter squares 2 to 7; 9 a noise hit.
ModRecipe SixChannels(int channels = 6) {
    ModRecipe recipe{.mark = channels == 6 ? "6CHN" : "8CHN", .restartByte = 127, .channels = channels};
    recipe.samples = {Square(64), Square(40), Square(40), Square(40), Square(40), Square(40), Square(40), Square(64), NoiseHit()};
    return recipe;
}

void Put(ModRecipe& recipe, int row, int channel, std::array<std::uint8_t, 4> bytes) {
    recipe.cells.push_back({.pattern = 0, .row = row, .channel = channel, .bytes = bytes});
}

struct FoldedSong {
    std::unique_ptr<core::ModuleImage> image = std::make_unique<core::ModuleImage>();
    core::ExportResult result;
    std::array<std::array<core::TicRow, 64>, 4> rows{};  // of the first order, per TIC-80 channel

    // The TIC-80 channels on which notes of SFX `sfx` start, and how many start there.
    std::map<int, int> ChannelsOf(int sfx) const {
        std::map<int, int> found;
        for (int tic = 0; tic < 4; ++tic)
            for (const core::TicRow& row : rows[tic])
                if (row.note >= 4 && row.sfx == sfx) ++found[tic];
        return found;
    }
};

FoldedSong Fold(const ModRecipe& recipe) {
    FoldedSong song;
    const auto bytes = test_support::BuildMod(recipe);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    core::ReadModule(in, bytes.size(), *song.image);
    song.result = core::ExportSong(*song.image, {.fold = true});
    if (song.result.failure) return song;
    const core::CartBank& bank = song.result.cart.banks[0];
    for (int tic = 0; tic < 4; ++tic) {
        const int id = core::FramePatternId(bank.tracks[0], 0, tic);
        if (id == 0) continue;
        for (int row = 0; row < 64; ++row)
            song.rows[tic][row] = core::UnpackTicRow(&bank.patterns[static_cast<std::size_t>(id - 1)][row * core::kTicRowBytes]);
    }
    return song;
}

const int kPads[] = {856, 762, 678, 640, 570};       // low, held all along
const int kTune[] = {214, 190, 170, 160, 143, 127};  // high, moving

TEST(FoldModule, KeepsAMelodyOnChannelFiveOnOneChannelWithTheBass) {
    ModRecipe recipe = SixChannels();
    for (int channel = 0; channel < 5; ++channel)
        Put(recipe, 0, channel, CellOf(kPads[channel], 2 + channel, channel == 0 ? 0xF : 0, channel == 0 ? 125 : 0));
    for (int note = 0; note < 16; ++note) Put(recipe, note * 4, 5, CellOf(kTune[note % 6], 1));
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const auto melody = song.ChannelsOf(1);
    ASSERT_EQ(melody.size(), 1u);
    EXPECT_EQ(melody.begin()->second, 16);
    EXPECT_EQ(song.ChannelsOf(2).size(), 1u) << "the bass, the lowest pad";
    const core::ExportSummary& summary = song.result.songs[0].summary;
    EXPECT_TRUE(summary.folded);
    EXPECT_EQ(summary.notesDroppedByRole, (std::map<std::string, int>{{"harmony", 2}}));
    EXPECT_EQ(summary.channelsLeftOut.size(), 2u);
}

TEST(FoldModule, ABassThatMovesBetweenChannelsStaysOnOneChannel) {
    ModRecipe recipe = SixChannels();
    const int others[] = {0, 2, 3, 5};
    for (int k = 0; k < 4; ++k) Put(recipe, 0, others[k], CellOf(kTune[k], 2 + k, k == 0 ? 0xF : 0, k == 0 ? 125 : 0));
    for (int note = 0; note < 8; ++note) Put(recipe, note * 8, note < 4 ? 1 : 4, CellOf(kPads[note % 4], 8));
    Put(recipe, 32, 1, CellOf(0, 0, 0xC, 0));  // the first channel's bass stops where the other's begins
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const auto bass = song.ChannelsOf(8);
    ASSERT_EQ(bass.size(), 1u);
    EXPECT_EQ(bass.begin()->second, 8);
}

TEST(FoldModule, DrumsOfThreeChannelsShareOneChannel) {
    ModRecipe recipe = SixChannels();
    Put(recipe, 0, 0, CellOf(kPads[0], 2, 0xF, 125));
    Put(recipe, 0, 1, CellOf(kTune[0], 3));
    Put(recipe, 0, 5, CellOf(kTune[3], 4));
    int hits = 0;
    for (int row = 0; row < 64; row += 2, ++hits) Put(recipe, row, row % 8 == 0 ? 2 : row % 4 == 0 ? 3 : 4, CellOf(428, 9));
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const auto drums = song.ChannelsOf(9);
    ASSERT_EQ(drums.size(), 1u);
    EXPECT_EQ(drums.begin()->second, hits);
    for (int sfx : {2, 3, 4}) EXPECT_EQ(song.ChannelsOf(sfx).size(), 1u) << "sample " << sfx;
    const core::ExportSummary& summary = song.result.songs[0].summary;
    EXPECT_TRUE(summary.notesDroppedByRole.empty());
    EXPECT_NE(summary.foldedChannels[3].find("the drums"), std::string::npos) << summary.foldedChannels[3];
}

// A triad (C, E, G) starting on row 16 beside notes held from row 0, high above it: its notes of one
// sample play as one chord (C) on the channel of its lowest only where the choice leaves the others
// out, not where they outweigh a note they could take the channel of; a note of another sample, or
// an octave above the lowest, never joins a chord.
TEST(FoldModule, NotesOfOneSampleStartingTogetherBecomeAChordOnlyWhereTheyHaveNoChannelsOfTheirOwn) {
    struct Case {
        const char* name;
        std::vector<int> held;     // the samples of the notes held from row 0
        std::array<int, 3> triad;  // the samples of C, E and G
        int chordRows;             // TIC-80 rows on row 16 carrying a chord, +4 and `upper`
        std::map<std::string, int> dropped;
        std::map<int, std::map<std::string, int>> chordsMade;
        int top = 285;  // the period of the triad's highest note: G
        int upper = 7;  // the chord's second step
    };
    const Case cases[] = {
        {"a loud triad beside two quiet notes: a note of its own for each, a quiet one left out", {2, 3}, {8, 8, 8}, 0, {{"harmony", 1}}, {}},
        {"a quiet triad beside three loud notes: its lowest plays it as a chord", {1, 8, 1}, {7, 7, 7}, 1, {}, {{7, {{"+4+7", 1}}}}},
        {"a quiet triad of three samples beside three loud notes: its upper notes are left out", {1, 8, 1}, {5, 6, 7}, 0, {{"harmony", 2}}, {}},
        {"C, E and C an octave up beside three loud notes: the octave is left out", {1, 8, 1}, {7, 7, 7}, 1, {{"harmony", 1}}, {{7, {{"+4", 1}}}}, 214, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModRecipe recipe = SixChannels();
        for (int k = 0; k < static_cast<int>(c.held.size()); ++k)
            Put(recipe, 0, k, CellOf(kTune[2 * k], c.held[k], k == 0 ? 0xF : 0, k == 0 ? 125 : 0));
        const int triad[] = {428, 339, c.top};
        for (int k = 0; k < 3; ++k) Put(recipe, 16, 3 + k, CellOf(triad[k], c.triad[k]));
        const FoldedSong song = Fold(recipe);
        ASSERT_FALSE(song.result.failure) << song.result.failure->message;
        int chords = 0;
        for (int tic = 0; tic < 4; ++tic) {
            const core::TicRow& row = song.rows[tic][16];
            if (row.note < 4 || row.command != 2) continue;  // C
            ++chords;
            EXPECT_EQ(row.sfx, c.triad[0]) << "the lowest note plays the chord";
            EXPECT_EQ(row.param1, 4);
            EXPECT_EQ(row.param2, c.upper);
        }
        EXPECT_EQ(chords, c.chordRows);
        const core::ExportSummary& summary = song.result.songs[0].summary;
        EXPECT_EQ(summary.notesDroppedByRole, c.dropped);
        EXPECT_EQ(summary.chordsMade, c.chordsMade);
        if (c.chordRows > 0 && c.upper == 7) {
            EXPECT_NE(LinesText(summary).find("Chords made (TIC-80's C): sample 7 x1 (+4+7 x1)."), std::string::npos) << LinesText(summary);
        }
    }
}

TEST(FoldModule, AnEchoOfTheMelodyIsWhatGetsDropped) {
    ModRecipe recipe = SixChannels();
    for (int k = 0; k < 4; ++k) Put(recipe, 0, 1 + k, CellOf(kPads[k], 2 + k, k == 0 ? 0xF : 0, k == 0 ? 125 : 0));
    for (int note = 0; note < 15; ++note) {
        Put(recipe, note * 4, 0, CellOf(kTune[note % 6], 1));
        Put(recipe, note * 4 + 2, 5, CellOf(kTune[note % 6], 1, 0xC, 20));
    }
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const core::ExportSummary& summary = song.result.songs[0].summary;
    // Six notes sound at once: the echo and the highest pad make way.
    EXPECT_EQ(summary.notesDroppedByRole, (std::map<std::string, int>{{"echo", 15}, {"harmony", 1}}));
    const auto melody = song.ChannelsOf(1);
    ASSERT_EQ(melody.size(), 1u);
    EXPECT_EQ(melody.begin()->second, 15);
    EXPECT_EQ(summary.channelsLeftOut, (std::vector<std::string>{"channel 4 (1 note)", "channel 5 (15 notes)"}));
}

// A looped sweep from a low to a high pitch: no one cycle of it repeats, so one TIC-80 wave would
// play a steady pitch it never has.
SampleRecipe Sweep() {
    std::vector<std::int8_t> data(8192);
    double phase = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        phase += 6.2831853 / (200.0 - 190.0 * double(i) / double(data.size()));
        data[i] = static_cast<std::int8_t>(100 * std::sin(phase));
    }
    return {.volume = 64, .loopStartWords = 0, .loopLengthWords = 4096, .data = data};
}

// At 32 BPM each of the sweep's notes, 8 rows, lasts 3.75 s: held that long, its false steady
// pitch costs more than the note missing.
TEST(FoldModule, AToneOneWaveCannotPlayIsLeftOutAndNamed) {
    ModRecipe recipe = SixChannels();
    recipe.samples.push_back(Sweep());  // sample 10
    Put(recipe, 0, 0, CellOf(kPads[0], 2, 0xF, 32));
    for (int note = 0; note < 8; ++note) Put(recipe, note * 8, 1, CellOf(kTune[note % 6], 10));
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    EXPECT_TRUE(song.ChannelsOf(10).empty());
    EXPECT_EQ(song.ChannelsOf(2).size(), 1u);
    const core::ExportSummary& summary = song.result.songs[0].summary;
    ASSERT_EQ(summary.leftOut.size(), 1u);
    EXPECT_EQ(summary.leftOut[0].rfind("the notes of sample 10 (8 notes): looped, less than half of their sound repeats", 0), 0u)
        << summary.leftOut[0];
    EXPECT_TRUE(summary.notesDroppedByRole.empty());
}

// The same tone where the pad it plays beside falls silent halfway: its notes of the second half
// fill the silence and play, those of the first half are left out and named.
TEST(FoldModule, AToneOneWaveCannotPlayFillsASilence) {
    ModRecipe recipe = SixChannels();
    recipe.samples.push_back(Sweep());  // sample 10
    Put(recipe, 0, 0, CellOf(kPads[0], 2, 0xF, 32));
    Put(recipe, 32, 0, CellOf(0, 0, 0xC, 0));
    for (int note = 0; note < 8; ++note) Put(recipe, note * 8, 1, CellOf(kTune[note % 6], 10));
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const auto sweep = song.ChannelsOf(10);
    ASSERT_EQ(sweep.size(), 1u);
    EXPECT_EQ(sweep.begin()->second, 4);
    for (int tic = 0; tic < 4; ++tic)
        for (int row = 0; row < 32; ++row) EXPECT_FALSE(song.rows[tic][row].note >= 4 && song.rows[tic][row].sfx == 10) << row;
    const core::ExportSummary& summary = song.result.songs[0].summary;
    ASSERT_EQ(summary.leftOut.size(), 1u);
    EXPECT_EQ(summary.leftOut[0].rfind("the notes of sample 10 (4 notes): looped", 0), 0u) << summary.leftOut[0];
}

// The same tone at 125 BPM: each note of 8 rows lasts 0.96 s, heard by its attack and level as a
// drum is, and it plays on a channel the pad leaves free; none is left out.
TEST(FoldModule, AShortToneOneWaveCannotPlayTakesAFreeChannel) {
    ModRecipe recipe = SixChannels();
    recipe.samples.push_back(Sweep());  // sample 10
    Put(recipe, 0, 0, CellOf(kPads[0], 2, 0xF, 125));
    for (int note = 0; note < 8; ++note) Put(recipe, note * 8, 1, CellOf(kTune[note % 6], 10));
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const auto sweep = song.ChannelsOf(10);
    ASSERT_EQ(sweep.size(), 1u);
    EXPECT_EQ(sweep.begin()->second, 8);
    EXPECT_EQ(song.ChannelsOf(2).size(), 1u);
    EXPECT_TRUE(song.result.songs[0].summary.leftOut.empty());
}

// The song's flow (a speed change, a pattern break, a jump back) sits on a channel whose notes are
// all dropped: the folded cart still plays libopenmpt's rows, each on time.
TEST(FoldModule, AFoldedSongKeepsTheFlowAndTimingOfChannelsItDrops) {
    ModRecipe recipe = SixChannels();
    recipe.songLength = 3;
    recipe.order = {0, 1, 0};
    recipe.patterns = 2;
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int channel = 0; channel < 5; ++channel)
            recipe.cells.push_back({.pattern = pattern, .row = 0, .channel = channel, .bytes = CellOf(kPads[channel], 2 + channel)});
    for (int row = 0; row < 64; row += 4)  // a quiet echo-like line on channel 5, the one dropped
        recipe.cells.push_back({.pattern = 0, .row = row, .channel = 5, .bytes = CellOf(kPads[4], 6, 0xC, 4)});
    recipe.cells.push_back({.pattern = 0, .row = 8, .channel = 5, .bytes = CellOf(0, 0, 0xF, 3)});    // speed 3
    recipe.cells.push_back({.pattern = 0, .row = 24, .channel = 5, .bytes = CellOf(0, 0, 0xD, 0x16)});  // to the next order's row 16
    recipe.cells.push_back({.pattern = 1, .row = 40, .channel = 5, .bytes = CellOf(0, 0, 0xF, 140)});  // 140 BPM
    recipe.cells.push_back({.pattern = 1, .row = 48, .channel = 5, .bytes = CellOf(0, 0, 0xB, 2)});    // on to order 2
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const core::ExportSummary& summary = song.result.songs[0].summary;
    ASSERT_TRUE(summary.folded);
    EXPECT_TRUE(std::any_of(summary.channelsLeftOut.begin(), summary.channelsLeftOut.end(),
                            [](const std::string& channel) { return channel.rfind("channel 5 (", 0) == 0; }))
        << "the channel of the flow's commands plays no note";
    const auto bytes = test_support::BuildMod(recipe);
    const core::SongFlow flow = core::FollowSong(std::span(bytes.data(), bytes.size()), recipe.songLength).flow;
    test_support::ExpectPlaysAsFollowed(song.result.cart, song.result.songs[0].player, flow, 0, 2, 3000);
}

// A note moved to another channel keeps the volume its own channel had set before it (C20, then
// a note without its sample) and the portamento speed its channel remembers (3xx after 310).
TEST(FoldModule, AMovedNoteKeepsItsChannelsVolumeAndEffectMemory) {
    ModRecipe recipe = SixChannels(8);
    for (int channel = 0; channel < 6; ++channel) Put(recipe, 0, channel, CellOf(kPads[channel % 5], 2 + channel % 5, 0xC, 8));
    Put(recipe, 0, 7, CellOf(0, 1, 0xC, 32));      // sample 1 at volume 32 on channel 7, no note yet
    Put(recipe, 8, 7, CellOf(kTune[0], 0));        // its note: no sample, so volume 32 goes on
    Put(recipe, 12, 7, CellOf(kTune[2], 0, 3, 0)); // a slide with the speed remembered from before
    Put(recipe, 4, 7, CellOf(0, 0, 3, 0x10));
    const FoldedSong song = Fold(recipe);
    ASSERT_FALSE(song.result.failure) << song.result.failure->message;
    const auto lead = song.ChannelsOf(1);
    ASSERT_EQ(lead.size(), 1u);
    const core::TicRow& start = song.rows[lead.begin()->first][8];
    EXPECT_EQ(start.command, 1);  // M
    EXPECT_EQ(start.param1, 8) << "M at half the sample's level, 32 of 64";
    const core::TicRow& slide = song.rows[lead.begin()->first][12];
    EXPECT_EQ(slide.command, 4);  // S
}

}  // namespace
