// The channels of XM, S3M and IT modules folded into TIC-80's four, from small files built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/cart/instrument_report.h"
#include "core/cart/module_file.h"
#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "support/it_builder.h"
#include "support/player_check.h"
#include "support/s3m_builder.h"
#include "support/square_cycle.h"
#include "support/xm_builder.h"

namespace {

using test_support::SquareCycle;
using test_support::BuildIt;
using test_support::BuildS3m;
using test_support::BuildXm;
using test_support::ItCell;
using test_support::ItInstrument;
using test_support::ItPattern;
using test_support::ItRecipe;
using test_support::ItSample;
using test_support::S3mCell;
using test_support::S3mRecipe;
using test_support::S3mSample;
using test_support::XmCell;
using test_support::XmInstrument;
using test_support::XmPattern;
using test_support::XmRecipe;
using test_support::XmSample;

// One note of a song in every format's terms: a key as the module model counts them (60 plays
// a sample at its C5 speed, an XM's C-4), an instrument from 1, and an effect as a command
// letter with its parameter ('\0' none).
struct SongNote {
    int row = 0;
    int channel = 0;
    int key = 0;
    int instrument = 0;
    char command = '\0';
    int parameter = 0;
};

// A song of one 64-row pattern (played `orders` times) on `channels` channels, whose instrument n
// is a looped square of volume `volumes[n - 1]`.
struct SongRecipe {
    int channels = 8;
    int orders = 1;
    std::vector<int> volumes;
    std::vector<SongNote> notes;
};

std::vector<std::uint8_t> AsXm(const SongRecipe& song) {
    XmRecipe recipe{.channels = song.channels, .orders = std::vector<int>(static_cast<std::size_t>(song.orders), 0)};
    XmPattern pattern;
    for (const SongNote& note : song.notes) {
        const int effect = note.command == '\0' ? 0 : note.command >= 'A' ? note.command - 'A' + 10 : note.command - '0';
        pattern.cells.push_back({.row = note.row, .channel = note.channel, .note = note.key > 0 ? note.key - 11 : 0,
                                 .instrument = note.instrument, .effect = effect, .parameter = note.parameter});
    }
    recipe.patterns = {pattern};
    for (const int volume : song.volumes)
        recipe.instruments.push_back(
            {.samples = {XmSample{.data = SquareCycle(), .loopType = 1, .loopStart = 0, .loopLength = 32, .volume = volume}}});
    return BuildXm(recipe);
}

std::vector<std::uint8_t> AsS3m(const SongRecipe& song) {
    S3mRecipe recipe{.channels = song.channels, .orders = std::vector<int>(static_cast<std::size_t>(song.orders), 0)};
    std::vector<S3mCell> cells;
    for (const SongNote& note : song.notes)
        cells.push_back({.row = note.row, .channel = note.channel, .note = note.key > 0 ? (note.key / 12 - 1) << 4 | note.key % 12 : 255,
                         .instrument = note.instrument, .command = note.command == '\0' ? 0 : note.command - 'A' + 1,
                         .parameter = note.parameter});
    recipe.patterns = {cells};
    for (const int volume : song.volumes)
        recipe.samples.push_back({.data = SquareCycle(), .looped = true, .loopStart = 0, .loopEnd = 32, .volume = volume});
    return BuildS3m(recipe);
}

std::vector<std::uint8_t> AsIt(const SongRecipe& song, int newNoteAction = 0) {
    ItRecipe recipe{.orders = std::vector<int>(static_cast<std::size_t>(song.orders), 0), .channels = song.channels};
    ItPattern pattern;
    for (const SongNote& note : song.notes)
        pattern.cells.push_back({.row = note.row, .channel = note.channel, .note = note.key > 0 ? note.key : -1,
                                 .instrument = note.instrument, .command = note.command == '\0' ? 0 : note.command - 'A' + 1,
                                 .parameter = note.parameter});
    recipe.patterns = {pattern};
    for (std::size_t i = 0; i < song.volumes.size(); ++i) {
        recipe.samples.push_back(
            {.data = SquareCycle(), .flags = 0x10, .loopStart = 0, .loopEnd = 32, .volume = song.volumes[i], .c5Speed = 8363});
        ItInstrument instrument{.newNoteAction = newNoteAction};
        instrument.keySample.fill(static_cast<int>(i) + 1);
        recipe.instruments.push_back(instrument);
    }
    return BuildIt(recipe);
}

struct Format {
    const char* name;
    std::vector<std::uint8_t> (*build)(const SongRecipe&);
    char speedCommand;  // the format's set-speed letter
};
const Format kFormats[] = {
    {"XM", [](const SongRecipe& song) { return AsXm(song); }, 'F'},
    {"S3M", [](const SongRecipe& song) { return AsS3m(song); }, 'A'},
    {"IT", [](const SongRecipe& song) { return AsIt(song); }, 'A'},
};

core::ModuleFile Read(const std::vector<std::uint8_t>& bytes) {
    core::ModuleFileReading reading = core::ReadModuleFile(bytes);
    if (!reading.module) ADD_FAILURE() << reading.failure->message;
    return reading.module ? std::move(*reading.module) : core::ModuleFile{};
}

core::TicRow RowOf(const core::Cartridge& cart, int slot, int channel, int row) {
    const int id = core::FramePatternId(cart.banks[0].tracks[slot / 16], slot % 16, channel);
    if (id == 0) return {};
    return core::UnpackTicRow(&cart.banks[0].patterns[id - 1][row * core::kTicRowBytes]);
}

// Per TIC-80 channel, the rows of slot 0 where a note starts.
std::array<std::vector<int>, 4> NoteRows(const core::Cartridge& cart) {
    std::array<std::vector<int>, 4> rows;
    for (int tic = 0; tic < 4; ++tic)
        for (int row = 0; row < 64; ++row)
            if (RowOf(cart, 0, tic, row).note >= core::kFirstNote) rows[tic].push_back(row);
    return rows;
}

const int kPads[] = {24, 26, 28, 29, 31};      // C-2 to G-2, each held from row 0 on
const int kTune[] = {60, 62, 64, 65, 67, 69};  // C-5 to A-5, moving

// Five held pads on channels 0 to 4 (instruments 2 to 6, quieter), a moving melody on channel 5
// (instrument 1, loud) on rows 2, 6, 10...: six notes sound where TIC-80 has four channels.
SongRecipe MelodyOnChannelFive() {
    SongRecipe song{.volumes = {64, 40, 40, 40, 40, 40}};
    for (int channel = 0; channel < 5; ++channel) song.notes.push_back({.row = 0, .channel = channel, .key = kPads[channel], .instrument = 2 + channel});
    for (int note = 0; note < 16; ++note) song.notes.push_back({.row = note * 4 + 2, .channel = 5, .key = kTune[note % 6], .instrument = 1});
    return song;
}

TEST(FoldOtherFormats, KeepsAMelodyOnChannelFiveOfEightOnOneChannel) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const core::ModuleFile module = Read(format.build(MelodyOnChannelFive()));
        if (!module.model) continue;
        const core::ExportResult folded = core::ExportSong(module, {.fold = true});
        ASSERT_FALSE(folded.failure) << folded.failure->message;
        const auto rows = NoteRows(folded.cart);
        std::vector<int> melodyRows;
        for (int note = 0; note < 16; ++note) melodyRows.push_back(note * 4 + 2);
        int melodyChannels = 0;
        for (int tic = 0; tic < 4; ++tic) {
            const bool melody = std::includes(rows[tic].begin(), rows[tic].end(), melodyRows.begin(), melodyRows.end());
            melodyChannels += melody;
            if (melody) {
                EXPECT_EQ(RowOf(folded.cart, 0, tic, 2).octave, 4) << "C-5 plays TIC-80's C of octave 4";
            }
        }
        EXPECT_EQ(melodyChannels, 1) << "the whole melody, on one TIC-80 channel";
        const core::ExportSummary& summary = folded.songs[0].summary;
        EXPECT_TRUE(summary.folded);
        EXPECT_EQ(summary.notesDroppedByRole, (std::map<std::string, int>{{"harmony", 2}}));
        std::string channels;
        for (const std::string& channel : summary.foldedChannels) channels += channel + "; ";
        EXPECT_NE(channels.find("module channel 5 (16 notes)"), std::string::npos) << channels;
        EXPECT_EQ(summary.channelsLeftOut.size(), 2u) << "two pads of channels 0 to 4";

        // Channels 0 to 3 alone hold no melody at all.
        const core::ExportResult plain = core::ExportSong(module, {.fold = false});
        ASSERT_FALSE(plain.failure) << plain.failure->message;
        for (const auto& tic : NoteRows(plain.cart)) EXPECT_EQ(tic, std::vector<int>{0});
    }
}

// The Instruments page lists what the cartridge plays: folded, the melody's instrument of
// channel 5 too, with its notes; of channels 0 to 3, only the pads'.
TEST(FoldOtherFormats, TheInstrumentsOfAFoldedSongAreThoseOfEveryChannel) {
    const core::ModuleFile module = Read(AsXm(MelodyOnChannelFive()));
    ASSERT_TRUE(module.model);
    for (const bool fold : {true, false}) {
        SCOPED_TRACE(fold ? "folded" : "channels 0 to 3");
        const core::SongSamples song = core::SamplesOfSong(module, {.fold = fold});
        ASSERT_FALSE(song.failure) << song.failure->message;
        const auto melody = std::find_if(song.samples.begin(), song.samples.end(), [](const core::SongSample& s) { return s.number == 1; });
        EXPECT_EQ(melody != song.samples.end(), fold);
        if (melody != song.samples.end()) {
            EXPECT_EQ(melody->notes, 16);
            EXPECT_GT(melody->mostUsedPeriod, 0);
        }
    }
}

// Three quiet notes of one instrument starting together beside three loud ones held, one TIC-80
// channel left for them, play as one chord (C) on the lowest, the summary naming it by the
// instrument (or S3M sample).
TEST(FoldOtherFormats, NotesOfOneInstrumentStartingTogetherBecomeAChordNamedAsTheFormatNamesIt) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        SongRecipe song{.volumes = {32, 64, 64, 64}};
        song.notes = {{.row = 0, .channel = 0, .key = 60, .instrument = 2},
                      {.row = 0, .channel = 1, .key = 64, .instrument = 3},
                      {.row = 0, .channel = 2, .key = 67, .instrument = 4}};
        for (int k = 0; k < 3; ++k) song.notes.push_back({.row = 16, .channel = 3 + k, .key = 48 + (k == 0 ? 0 : k == 1 ? 4 : 7), .instrument = 1});
        const core::ModuleFile module = Read(format.build(song));
        if (!module.model) continue;
        const core::ExportResult result = core::ExportSong(module, {.fold = true});
        ASSERT_FALSE(result.failure) << result.failure->message;
        int chords = 0;
        for (int tic = 0; tic < 4; ++tic) {
            const core::TicRow row = RowOf(result.cart, 0, tic, 16);
            if (row.note < core::kFirstNote) continue;
            ++chords;
            EXPECT_EQ(row.command, 2);  // C
            EXPECT_EQ(row.param1, 4);
            EXPECT_EQ(row.param2, 7);
        }
        EXPECT_EQ(chords, 1);
        const core::ExportSummary& summary = result.songs[0].summary;
        EXPECT_EQ(summary.chordsMade, (std::map<int, std::map<std::string, int>>{{1, {{"+4+7", 1}}}}));
        const std::string owner = std::string(format.name) == "S3M" ? "sample" : "instrument";
        std::string text;
        for (const std::string& line : summary.Lines()) text += line + "\n";
        EXPECT_NE(text.find("Chords made (TIC-80's C): " + owner + " 1 x1 (+4+7 x1)."), std::string::npos) << text;
    }
}

// The song's flow (speed, a break to the next order's row 16) sits on channel 7, whose notes
// (a quiet line) are all dropped: the folded cart still plays libopenmpt's rows, each on time.
TEST(FoldOtherFormats, AFoldedSongKeepsTheFlowAndTimingOfAChannelItDrops) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        SongRecipe song{.orders = 3, .volumes = {64, 40, 40, 40, 40, 40, 8}};
        for (int channel = 0; channel < 5; ++channel)
            song.notes.push_back({.row = 0, .channel = channel, .key = kPads[channel], .instrument = 2 + channel});
        const char breakCommand = std::string(format.name) == "XM" ? 'D' : 'C';
        for (int row = 0; row < 64; row += 4)
            song.notes.push_back({.row = row, .channel = 7, .key = 36, .instrument = 7,
                                  .command = row == 8 ? format.speedCommand : row == 40 ? breakCommand : '\0',
                                  .parameter = row == 8 ? 3 : row == 40 ? 0x16 : 0});
        const core::ModuleFile module = Read(format.build(song));
        if (!module.model) continue;
        const core::ExportResult result = core::ExportSong(module, {.fold = true});
        ASSERT_FALSE(result.failure) << result.failure->message;
        const core::ExportSummary& summary = result.songs[0].summary;
        ASSERT_TRUE(summary.folded);
        EXPECT_TRUE(std::any_of(summary.channelsLeftOut.begin(), summary.channelsLeftOut.end(),
                                [](const std::string& channel) { return channel.rfind("channel 7 (", 0) == 0; }))
            << "the channel of the flow's commands plays no note";
        core::SongFlow flow = core::FollowModuleSong(module.bytes, module.orders).flow;
        ASSERT_TRUE(flow.followed);
        test_support::ExpectPlaysAsFollowed(result.cart, result.songs[0].player, flow, 0, summary.lastOrder, 3000);
    }
}

// A 16-channel XM whose channels play 80 instruments: the folded cart keeps to a bank's 64 SFX
// (the pairs past them left out and counted), reads back as written, and its code plays.
TEST(FoldOtherFormats, AFoldedCartKeepsTicEightysLimits) {
    SongRecipe song{.channels = 16, .orders = 8};
    for (int instrument = 1; instrument <= 80; ++instrument) song.volumes.push_back(16 + instrument % 48);
    for (int channel = 0; channel < 16; ++channel)
        for (int row = 0; row < 64; row += 4)
            song.notes.push_back({.row = row + channel % 4, .channel = channel, .key = 36 + (row / 4 + channel) % 24,
                                  .instrument = 1 + (channel * 5 + row / 4) % 80, .command = row % 8 == 0 ? 'A' : '\0', .parameter = 0x02});
    const core::ModuleFile module = Read(AsXm(song));
    ASSERT_TRUE(module.model);
    const core::ExportResult result = core::ExportSong(module, {.fold = true});
    ASSERT_FALSE(result.failure) << result.failure->message;
    const core::ExportSummary& summary = result.songs[0].summary;
    EXPECT_TRUE(summary.folded);
    EXPECT_LE(summary.sfxMade + summary.sfxOfEffects + summary.levelCopies, 63);
    EXPECT_TRUE(std::any_of(summary.leftOut.begin(), summary.leftOut.end(),
                            [](const std::string& sentence) { return sentence.find("instrument and sample pairs past the 63 SFX") != std::string::npos; }));
    for (int slot = 0; slot < summary.OrdersExported(); ++slot)
        for (int tic = 0; tic < 4; ++tic)
            for (int row = 0; row < 64; ++row) {
                const core::TicRow played = RowOf(result.cart, slot, tic, row);
                if (played.note >= core::kFirstNote) {
                    EXPECT_LT(played.sfx, 64);
                }
            }
    EXPECT_EQ(core::ReadTicFile(core::WriteTicFile(result.cart)).cart, result.cart);
    EXPECT_FALSE(core::WriteTextCart(result.cart).empty());
    double ticks = 0;
    for (const auto& run : result.songs[0].player.runs) ticks += run.rowCount * run.ticks * 150.0 / run.tempo;
    test_support::ExpectPlaysOnTime(result.cart, result.songs[0].player, static_cast<long>(ticks) + 120);
}

// What converting an effect drops is counted on the cells the folded channels take: a tremor
// on the kept melody counts, one on a dropped pad does not.
TEST(FoldOtherFormats, CountsTheEffectsDroppedOfTheCellsItKeeps) {
    for (const Format& format : {kFormats[1], kFormats[2]}) {  // S3M's and IT's Ixy
        SCOPED_TRACE(format.name);
        SongRecipe song = MelodyOnChannelFive();
        for (SongNote& note : song.notes)
            if (note.channel == 5 || note.row == 0) {
                note.command = 'I';
                note.parameter = 0x11;
            }
        const core::ModuleFile module = Read(format.build(song));
        if (!module.model) continue;
        const core::ExportResult result = core::ExportSong(module, {.fold = true});
        ASSERT_FALSE(result.failure) << result.failure->message;
        const core::ExportSummary& summary = result.songs[0].summary;
        ASSERT_EQ(summary.notesDroppedByRole, (std::map<std::string, int>{{"harmony", 2}}));
        int tremors = 0;
        for (const auto& [kind, count] : summary.effectsDropped)
            if (kind.find("tremor") != std::string::npos) tremors += count;
        EXPECT_EQ(tremors, 16 + 3) << "the melody's and the three pads kept";
    }
}

// An IT instrument whose new-note action lets a note sound on (continue): C, E and G played one
// after another on channel 0 all sound at G's row, each on a TIC-80 channel of its own, beside
// the bass of channel 1; with the action "cut" each note ends at the next.
TEST(FoldOtherFormats, AnItNoteThatSoundsOnAfterTheNextNoteKeepsAChannelOfItsOwn) {
    SongRecipe song{.channels = 5, .volumes = {64, 48}};
    song.notes = {{.row = 0, .channel = 1, .key = 36, .instrument = 2},
                  {.row = 0, .channel = 0, .key = 60, .instrument = 1},
                  {.row = 8, .channel = 0, .key = 64, .instrument = 1},
                  {.row = 16, .channel = 0, .key = 67, .instrument = 1},
                  {.row = 63, .channel = 4, .command = 'X', .parameter = 0x80}};  // an IT has the channels its patterns use
    const struct {
        const char* name;
        int newNoteAction;
        int soundingAtRow24;  // TIC-80 channels holding a note of instrument 1 there
    } cases[] = {{"continue", 1, 3}, {"cut", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::ModuleFile module = Read(AsIt(song, c.newNoteAction));
        if (!module.model) continue;
        const core::ExportResult result = core::ExportSong(module, {.fold = true});
        ASSERT_FALSE(result.failure) << result.failure->message;
        // Per TIC-80 channel, the SFX of the note it holds at row 24: the last note started, unless a note-off came after it.
        int sounding = 0;
        int bass = 0;
        for (int tic = 0; tic < 4; ++tic) {
            int sfx = 0;
            for (int row = 0; row <= 24; ++row) {
                const core::TicRow played = RowOf(result.cart, 0, tic, row);
                if (played.note >= core::kFirstNote) sfx = played.sfx;
                if (played.note == core::kNoteOff || (played.command == 1 && played.param1 == 0 && played.param2 == 0)) sfx = 0;
            }
            sounding += sfx > 0 && sfx != RowOf(result.cart, 0, 1, 0).sfx;
            bass += sfx > 0 && sfx == RowOf(result.cart, 0, 1, 0).sfx;
        }
        EXPECT_EQ(sounding, c.soundingAtRow24);
        EXPECT_EQ(bass, 1);
        const core::ExportSummary& summary = result.songs[0].summary;
        std::string channels;
        for (const std::string& channel : summary.foldedChannels) channels += channel + "; ";
        EXPECT_EQ(channels.find("sounding on after a new note on their channel") != std::string::npos, c.newNoteAction != 0) << channels;
        EXPECT_TRUE(summary.notesDroppedByRole.empty());
    }
}

}  // namespace
