/*
 * Loads a MOD in two passes over one stream and derives the texts the window shows of it.
 * LoadModule first reads the file into a temporary vector so that the module reader can say what
 * it is, and a refused file therefore leaves the image alone. For the second pass it rewinds and
 * hands the stream to ReadModule, which clears the image, fills it and calls Describe. Describe
 * needs the bytes in place, because the mark decides at which offsets the header fields are read.
 */
#include "core/module/load_module.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/module/module_reader.h"

namespace core {

namespace {

// FLT8 and EXO8 (Startrekker's eight channels) keep each pattern as two four-channel ones, which
// the view reads as four-channel patterns: the order table names the first four channels' half.
constexpr std::array<std::string_view, 8> kFourChannelMarks = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "4CHN", "FLT8", "EXO8"};
constexpr std::array<std::string_view, 3> kEightChannelMarks = {"CD81", "OKTA", "OCTA"};

// A plain comparison takes a negative char, which a byte from a file can be; std::isdigit is
// undefined for one.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The fixed marks are tried first, so "FLT8" gives 4 here although its digit is 8. The digit forms
// follow: "6CHN" gives 6, "TDZ3" gives 3 and "16CH" gives 1 * 10 + 6 = 16. A zero count such as
// "0CHN" comes out the same as an unknown mark.
int ChannelsOfMark(std::string_view mark) {
    if (mark.size() != 4) return 0;
    if (std::find(kFourChannelMarks.begin(), kFourChannelMarks.end(), mark) != kFourChannelMarks.end()) return 4;
    if (std::find(kEightChannelMarks.begin(), kEightChannelMarks.end(), mark) != kEightChannelMarks.end()) return 8;
    if (IsDigit(mark[0]) && mark.substr(1) == "CHN") return mark[0] - '0';
    if (mark.substr(0, 3) == "TDZ" && IsDigit(mark[3])) return mark[3] - '0';
    if (IsDigit(mark[0]) && IsDigit(mark[1]) && mark.substr(2) == "CH") return (mark[0] - '0') * 10 + (mark[1] - '0');
    return 0;
}

namespace {

// A zero byte does not end the title: text after it is still appended.
std::string TitleText(const ModuleImage& image) {
    std::string title;
    for (int offset = 0; offset < kTitleBytes; ++offset)
        if (const auto byte = image.At(offset); byte != 0) title += static_cast<char>(byte);
    return title;
}

LoadedModule NotLoaded(LoadOutcome outcome) {
    LoadedModule notLoaded;
    notLoaded.outcome = outcome;
    return notLoaded;
}

LoadedModule Describe(ModuleImage& image) {
    const ModuleFormat format = DetectFormat(image);
    const ModHeaderLayout& header = HeaderLayout(format.thirtyOneSamples);
    image.layout = format.layout;
    image.songLength = image.At(header.songLength);
    // The image is reused from load to load, so the old maximum must go first. All 128 entries
    // count, also those past the song length.
    image.highestPattern = 0;
    for (int entry = 0; entry < kOrderEntries; ++entry)
        image.highestPattern = std::max<int>(image.highestPattern, image.At(header.orderTable + entry));

    LoadedModule loaded;
    loaded.outcome = LoadOutcome::Loaded;
    loaded.titleText = TitleText(image);
    loaded.typeText = format.thirtyOneSamples ? "Protracker" : "Old Soundtracker";
    loaded.songLengthText = std::to_string(image.songLength);
    loaded.firstPatternMessage = "First Pattern : " + std::to_string(image.At(header.orderTable));
    // The song-length byte can claim more positions than the table holds; only the table is shown.
    const int shown = std::min(image.songLength, kOrderEntries);
    // Order cells of a 15-sample module carry a trailing comma: entry 3 is "3," there and "3" in a
    // 31-sample one.
    const std::string_view cellEnd = format.thirtyOneSamples ? "" : ",";
    for (int position = 0; position < shown; ++position)
        loaded.orderCells.push_back(std::to_string(image.At(header.orderTable + position)) + std::string(cellEnd));
    loaded.highestPatternText = std::to_string(image.highestPattern);
    return loaded;
}

// What a file that is not a MOD is, from its content; nothing for a MOD, and for a file over
// kImageSize bytes that is no module (the MOD view's size limit answers it).
std::optional<Failure> WhatIsNotAMod(std::span<const std::uint8_t> bytes) {
    const ModuleIdentity identity = IdentifyModule(bytes);
    switch (identity.kind) {
        case ContentKind::NotAModule:
            if (bytes.size() > static_cast<std::size_t>(kImageSize)) return std::nullopt;
            return Failure{DescribeNotAModule()};
        case ContentKind::OtherModule: return Failure{DescribeOtherFormat(identity.formatName)};
        case ContentKind::Module: break;
    }
    if (identity.format == TrackerFormat::Mod) return std::nullopt;
    // The whole model is read just to word the message. When there is no model, the reader's own
    // failure is used, so the reading must hold one of the two.
    const ModuleReading reading = ReadModuleModel(bytes);
    return Failure{reading.model ? DescribeOtherModule(*reading.model) : reading.failure->message};
}

}  // namespace

bool IsEightChannelSplitMark(std::string_view mark) { return mark == "FLT8" || mark == "EXO8"; }

ModuleFormat DetectFormat(const ModuleImage& image) {
    std::string mark;
    for (int i = 0; i < 4; ++i) mark += static_cast<char>(image.At(kMarkOffset + i));
    // A file too short to reach the mark has zeros there and falls through to the 15-sample
    // layout, as do marks that count zero channels.
    if (const int channels = ChannelsOfMark(mark); channels > 0)
        return {true, {kThirtyOneSampleLayout.firstPattern, channels}};
    return {false, {kFifteenSampleLayout.firstPattern, 4}};
}

// The format is detected from the bytes on each call, so the result does not depend on
// `image.layout`. Orders past the song length but inside the table still give their entry.
int PatternAtOrder(const ModuleImage& image, int order) {
    if (order < 0 || order >= kOrderEntries) return 0;
    return image.At(static_cast<std::size_t>(HeaderLayout(DetectFormat(image).thirtyOneSamples).orderTable + order));
}

LoadedModule ReadModule(std::istream& in, std::uintmax_t size, ModuleImage& image) {
    // The field has 32 bits, so a larger size is capped at INT32_MAX instead of wrapping.
    image.length = static_cast<std::int32_t>(std::min<std::uintmax_t>(size, INT32_MAX));
    if (size > static_cast<std::uintmax_t>(kImageSize)) return NotLoaded(LoadOutcome::TooLarge);
    // Without this, a shorter file would keep the tail of the module before it, perhaps even its
    // mark, and be detected wrongly.
    image.bytes.fill(0);
    image.layout = {};
    constexpr std::streamsize kChunk = 64 * 1024;
    std::uintmax_t done = 0;
    // The size check above keeps every write inside the image. A file of 150000 bytes is read as
    // 65536, 65536 and 18928. With size 0 the loop is skipped and an all-zero image is described.
    while (done < size) {
        const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(kChunk, size - done));
        in.read(reinterpret_cast<char*>(image.bytes.data() + done), want);
        // Counted before the test for a short read, so that the message includes the bytes of the
        // last, partial chunk.
        done += static_cast<std::uintmax_t>(in.gcount());
        if (in.gcount() != want) {
            LoadedModule stopped = NotLoaded(LoadOutcome::ReadStopped);
            stopped.failure = Failure{"Read error: the file ended after " + std::to_string(done) + " of " +
                                      std::to_string(size) + " bytes"};
            return stopped;
        }
    }
    return Describe(image);
}

LoadedModule LoadModule(const std::filesystem::path& path, ModuleImage& image) {
    std::error_code error;
    const LoadedModule cannotOpen = NotLoaded(LoadOutcome::CannotOpen);
    if (!std::filesystem::is_regular_file(path, error)) return cannotOpen;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return cannotOpen;
    // The error must be checked before the size is used: on failure file_size returns the largest
    // uintmax_t value.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return cannotOpen;

    // A larger file is not identified and no buffer is allocated for it; it goes straight to
    // ReadModule.
    if (size <= kLargestModuleFile) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        // A read that stops early is ReadModule's to report.
        const bool whole = static_cast<std::uintmax_t>(in.gcount()) == size;
        if (auto notMod = whole ? WhatIsNotAMod(bytes) : std::nullopt) {
            LoadedModule refused = NotLoaded(LoadOutcome::NotMod);
            refused.failure = std::move(notMod);
            return refused;
        }
        // A short read leaves the fail bit set, and seekg would then do nothing; clearing it first
        // lets ReadModule start again at byte 0.
        in.clear();
        in.seekg(0);
    }
    return ReadModule(in, size, image);
}

}  // namespace core
