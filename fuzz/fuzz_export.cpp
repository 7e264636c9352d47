// fuzz_export.cpp: any bytes as a module file, exported as a cartridge in both forms: alone or,
// in one input of four, as two songs of one cartridge; in one input of four with a channel list
// the input chooses; in one input of two into a cartridge of fewer or smaller banks, so that bank
// changes, cuts and songs that do not fit come with songs of a few orders. The .tic is read back,
// and every part must keep within what the cartridge holds. So that one input costs about the same
// whatever the module holds, the song is cut to its first kMaxOrders orders and every sample to its
// first kShortSampleWords words but, in one input of eight, one sample that the input chooses
// (finding the period of long samples is most of an export's own work), and the song's rows are
// kept short (BoundRowLengths).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/cart/song_export.h"
#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/module/load_module.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

constexpr int kMaxOrders = 2;
constexpr int kShortSampleWords = 16;
constexpr int kLongestPass = 192;  // rows followed: 2 orders and some loops
constexpr int kSlowestSpeed = 8;   // ticks a row
constexpr int kSlowestTempo = 64;  // BPM

int WordAt(const core::ModuleImage& image, int at) { return image.bytes[at] << 8 | image.bytes[at + 1]; }
void PutWord(core::ModuleImage& image, int at, int value) {
    image.bytes[at] = static_cast<std::uint8_t>(value >> 8);
    image.bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// Cuts the header's song length and every sample but `kept` (its loop within what is left); -1
// keeps none.
void BoundWork(core::ModuleImage& image, int kept) {
    const core::ModHeaderLayout& layout = core::HeaderLayout(core::DetectFormat(image).thirtyOneSamples);
    image.songLength = std::min(image.songLength, kMaxOrders);
    image.bytes[static_cast<std::size_t>(layout.songLength)] = static_cast<std::uint8_t>(image.songLength);
    for (int slot = 0; slot < layout.sampleSlots; ++slot) {
        if (kept >= 0 && slot == kept % layout.sampleSlots) continue;
        const int at = core::kSampleRecordsOffset + core::kSampleRecordBytes * slot;
        const int length = std::min(WordAt(image, at + 22), kShortSampleWords);
        const int loopStart = std::min(WordAt(image, at + 26), length);
        PutWord(image, at + 22, length);
        PutWord(image, at + 26, loopStart);
        PutWord(image, at + 28, std::min(WordAt(image, at + 28), length - loopStart));
    }
}

// libopenmpt plays the song to follow it, so its work grows with the song's length: no row of the
// song's patterns lasts longer than kSlowestSpeed ticks at kSlowestTempo, twice over with a pattern
// delay. A speed above kSlowestSpeed wraps round, a tempo below kSlowestTempo moves up by 32 and a
// pattern delay (EEx) repeats a row at most once; the other effects are left as they are.
void BoundRowLengths(core::ModuleImage& image) {
    const int orderTable = core::HeaderLayout(core::DetectFormat(image).thirtyOneSamples).orderTable;
    const core::PatternLayout& layout = image.layout;
    for (int order = 0; order < image.songLength; ++order)
        for (int cell = 0; cell < core::kRowsPerPattern * layout.channels; ++cell) {
            const std::size_t at = static_cast<std::size_t>(layout.firstPatternOffset) +
                                   static_cast<std::size_t>(image.bytes[orderTable + order]) * layout.PatternBytes() +
                                   static_cast<std::size_t>(cell) * core::kCellBytes;
            if (at + core::kCellBytes > image.bytes.size()) break;
            const int effect = image.bytes[at + 2] & 0x0F;
            std::uint8_t& parameter = image.bytes[at + 3];
            if (effect == 0xF && parameter >= 1 && parameter < 32)
                parameter = static_cast<std::uint8_t>(1 + (parameter - 1) % kSlowestSpeed);
            else if (effect == 0xF && parameter >= 32 && parameter < kSlowestTempo)
                parameter = static_cast<std::uint8_t>(parameter + 32);
            else if (effect == 0xE && parameter >> 4 == 0xE)
                parameter &= 0xE1;
        }
}

void RequireChunksFit(const core::TicReading& reading, int lastBank) {
    for (const core::TicChunk& chunk : reading.chunks) {
        int largest = 0;
        switch (static_cast<core::TicChunkType>(chunk.type)) {
            case core::TicChunkType::Palette: largest = core::kPaletteBytes; break;
            case core::TicChunkType::Waveforms: largest = core::kCartWaves * core::kWaveBytes; break;
            case core::TicChunkType::Sfx: largest = core::kCartSfx * core::kSfxBytes; break;
            case core::TicChunkType::Patterns: largest = core::kCartPatterns * core::kPatternBytes; break;
            case core::TicChunkType::Tracks: largest = core::kCartTracks * core::kTrackBytes; break;
            case core::TicChunkType::Code: largest = 0xFFFF; break;  // 0 stands for 65536
            default: Require(false, "a chunk of a type the export does not write", std::to_string(chunk.type));
        }
        Require(chunk.bank <= (chunk.type == static_cast<int>(core::TicChunkType::Code) ? 0 : lastBank),
                "a chunk in a bank no song uses");
        Require(chunk.size > 0 || chunk.type == static_cast<int>(core::TicChunkType::Code), "an empty chunk");
        Require(chunk.size <= largest, "a chunk larger than its part", std::to_string(chunk.type));
    }
}

// The banks of each song follow the songs before it, within the capacity; its runs play frames of
// its own banks that name patterns, and its SFX numbers fit.
int RequireSongsFit(const core::ExportResult& result, const core::CartCapacity& capacity) {
    for (int bank = 0; bank < core::kCartBanks; ++bank)
        for (int track = 0; track < core::kCartTracks; ++track)
            for (int frame = 0; frame < core::kTrackFrames; ++frame)
                for (int channel = 0; channel < core::kTicChannels; ++channel) {
                    const int id = core::FramePatternId(result.cart.banks[bank].tracks[track], frame, channel);
                    Require(id <= capacity.patterns, "a pattern id past the bank's patterns", std::to_string(id));
                    Require(id == 0 || (bank < capacity.banks && track < capacity.tracks), "a pattern in a frame past the capacity");
                }
    int lastBank = 0;
    int lastMusicBank = 0;
    int lastSoundBank = 0;
    for (const core::ExportedSong& song : result.songs) {
        const core::ExportSummary& summary = song.summary;
        Require(summary.firstMusicBank >= lastMusicBank && summary.lastMusicBank >= summary.firstMusicBank &&
                    summary.lastMusicBank < capacity.banks && summary.soundBank >= lastSoundBank &&
                    summary.soundBank < capacity.banks,
                "a song's banks before the song's before it, or past the last");
        Require(summary.firstMusicBank <= lastMusicBank + 1 && summary.soundBank <= lastSoundBank + 1,
                "a bank left empty between songs");
        lastMusicBank = summary.lastMusicBank;
        lastSoundBank = summary.soundBank;
        lastBank = std::max({lastBank, summary.lastMusicBank, summary.soundBank});
        Require(summary.patternsUsed <= capacity.patterns * summary.MusicBanks(), "more patterns than the song's banks hold");
        Require(summary.OrdersExported() >= 1 && summary.OrdersExported() <= summary.ordersAsked,
                "orders exported outside the range asked");
        Require(summary.firstSfx >= 1 && summary.firstSfx + summary.sfxMade - 1 < capacity.sfx, "an SFX past the bank's");
        for (int bank = summary.firstMusicBank; bank <= summary.lastMusicBank; ++bank)
            for (const auto& pattern : result.cart.banks[bank].patterns)
                for (int row = 0; row < core::kTicPatternRows; ++row) {
                    const core::TicRow values = core::UnpackTicRow(&pattern[row * core::kTicRowBytes]);
                    Require(values.note < core::kFirstNote || values.sfx < capacity.sfx, "a note of an SFX past the bank's",
                            std::to_string(values.sfx));
                }
        Require(song.player.soundBank == summary.soundBank, "the player syncs another SFX bank");
        for (const core::FlowRun& run : song.player.runs) {
            Require(run.bank >= summary.firstMusicBank && run.bank <= summary.lastMusicBank, "a run outside the song's banks");
            Require(run.slot >= 0 && run.slot < capacity.tracks * core::kTrackFrames, "a run outside the tracks");
            Require(run.firstRow >= 0 && run.rowCount >= 1 && run.firstRow + run.rowCount <= core::kTicPatternRows,
                    "a run outside its pattern");
            Require(run.order >= summary.firstOrder && run.order <= summary.lastOrder, "a run in an order not exported");
            int ids = 0;
            for (int channel = 0; channel < core::kTicChannels; ++channel)
                ids += core::FramePatternId(result.cart.banks[run.bank].tracks[run.slot / core::kTrackFrames],
                                            run.slot % core::kTrackFrames, channel);
            Require(ids > 0, "a frame the song plays has four empty patterns");
        }
        Require(song.player.loopRun >= 0 && song.player.loopRun < static_cast<int>(song.player.runs.size()),
                "the loop is outside the song");
    }
    return lastBank;
}

// Every item line of a text cartridge's sections has its part's exact length.
void RequireTextLines(const std::string& text) {
    const struct {
        std::string_view section;
        std::size_t digits;
    } parts[] = {{"WAVES", 32}, {"SFX", 132}, {"PATTERNS", 384}, {"TRACKS", 102}, {"PALETTE", 96}};
    std::size_t digits = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-- </", 0) == 0) {
            digits = 0;
        } else if (line.rfind("-- <", 0) == 0) {
            for (const auto& part : parts)
                for (const std::string bank : {"", "1", "2", "3", "4", "5", "6", "7"})
                    if (line == "-- <" + std::string(part.section) + (part.section == "PALETTE" ? "" : bank) + ">")
                        digits = part.digits;
            Require(digits > 0, "an unknown section", line);
        } else if (digits > 0) {
            Require(line.size() == 7 + digits, "an item line of the wrong length", line.substr(0, 12));
            Require(line.rfind("-- ", 0) == 0 && line[6] == ':', "an item line without its index", line.substr(0, 12));
            for (std::size_t i = 7; i < line.size(); ++i) Require(fuzz::IsLowerHexDigit(line[i]), "not a digit", line);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(core::kImageSize)) return 0;
    static const auto image = std::make_unique<core::ModuleImage>();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    if (core::ReadModule(in, size, *image).outcome != core::LoadOutcome::Loaded) return 0;
    // The fourth byte from the end keeps one sample long in one input of eight (not when it is 0,
    // as most modules end).
    BoundWork(*image, size >= 4 && data[size - 4] % 8 == 7 ? data[size - 4] / 8 : -1);
    BoundRowLengths(*image);

    // The last byte: bit 0 asks for a part of the song, bits 1 and 7 both for a second song of the
    // same module, bits 2 and 3 both for a channel list from the third byte from the end: with bit
    // 1 any four, else four channels in a row from it (wrapping); bit 3 alone folds the first song. The part starts at an order
    // that the byte before the last chooses, in the song or just past its end, and takes 1 to 8
    // orders (bits 4-6), cut at the song's end unless all three bits are set: most parts asked
    // for are in the song, and some are not.
    const std::uint8_t last = size >= 1 ? data[size - 1] : 0;
    core::ExportOptions options{.longestPass = kLongestPass};
    if (size >= 2 && (last & 1)) {
        const int songLength = image->songLength;
        options.firstOrder = data[size - 2] % (songLength + 1);
        options.lastOrder = options.firstOrder + (last >> 4) % 8;
        if ((last & 0x70) != 0x70) options.lastOrder = std::min(options.lastOrder, songLength - 1);
    }
    core::ExportOptions second{.longestPass = kLongestPass};
    const int channels = image->layout.channels;
    if (size >= 3 && (last & 0x0C) == 0x0C && channels > 0) {
        const std::uint8_t choice = data[size - 3];
        for (int i = 0; i < core::kTicChannels; ++i)
            second.channels[i] = (last & 2) ? (choice >> (2 * i)) % channels : (choice + i) % channels;
    }
    std::vector<core::SongSource> songs{{.name = "one.mod", .image = image.get(), .options = options}};
    if ((last & 0x82) == 0x82) songs.push_back({.name = "two.mod", .image = image.get(), .options = second});
    else songs.front().options.channels = second.channels;
    songs.front().options.fold = (last & 0x0C) == 0x08;
    // The fifth byte from the end: bit 0 asks for a smaller cartridge, of 4 to 11 patterns a bank
    // (bits 1-3, so that an order's four patterns always fit an empty bank), one track a bank, 1
    // to 8 banks (bits 4-6) and, with bit 7, 32 SFX and 8 waves a bank.
    core::CartCapacity capacity;
    if (size >= 5 && (data[size - 5] & 1)) {
        const std::uint8_t choice = data[size - 5];
        capacity.patterns = 4 + (choice >> 1) % 8;
        capacity.tracks = 1;
        capacity.banks = 1 + (choice >> 4) % 8;
        if (choice & 0x80) {
            capacity.sfx = 32;
            capacity.waves = 8;
        }
    }
    const core::ExportResult result = core::ExportSongs(songs, capacity);
    if (result.failure) {
        Require(!result.failure->message.empty(), "a failure without a message");
        Require(result.songs.empty(), "songs beside a failure");
        return 0;
    }
    for (const core::SongSource& song : songs)
        Require(song.options.channels == core::ExportOptions{}.channels ||
                    !core::ChannelsProblem(song.options.channels, channels),
                "a channel list that does not suit the module was taken");
    Require(result.songs.size() == songs.size(), "a song missing");
    for (std::size_t i = 0; i < songs.size(); ++i)
        Require(result.songs[i].summary.folded == (songs[i].options.fold && channels > core::kTicChannels),
                "folded when it should not be, or not when it should");
    Require(result.cart.code.size() <= core::kCodeBankBytes, "code larger than one bank");
    Require(result.cart.code.find("-- Vantrel player: start") != std::string::npos, "no player in the code");
    const int lastBank = RequireSongsFit(result, capacity);

    const core::Bytes tic = core::WriteTicFile(result.cart);
    const core::TicReading reading = core::ReadTicFile(tic);
    Require(!reading.failure, "the .tic does not read back", reading.failure ? reading.failure->message : "");
    Require(reading.cart == result.cart, "the .tic reads back as another cartridge");
    RequireChunksFit(reading, lastBank);
    RequireTextLines(core::WriteTextCart(result.cart));
    return 0;
}
