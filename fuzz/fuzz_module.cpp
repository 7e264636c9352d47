// fuzz_module.cpp: any bytes as a module file, through the loader, the pattern view, the octave
// shift and the conversion of every pattern the module can show. Nothing here may throw.
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>

#include "core/module/load_module.h"
#include "core/module/pattern_view.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

// Past the edge of the image for every layout; the view must show it as empty rows.
constexpr int kFarPattern = 520;

// One image for every run, so that bytes a load fails to clear from the run before show up.
core::ModuleImage& SharedImage() {
    static const auto image = std::make_unique<core::ModuleImage>();
    return *image;
}

bool IsDecimalText(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!fuzz::IsDecimalDigit(c)) return false;
    return true;
}

void RequireLoaded(const core::LoadedModule& loaded, const core::ModuleImage& image, const std::uint8_t* data,
                   std::size_t size) {
    Require(loaded.outcome == core::LoadOutcome::Loaded, "a module that fits the image was not loaded");
    for (std::size_t i = 0; i < size; ++i) Require(image.bytes[i] == data[i], "image differs from the file");
    for (std::size_t i = size; i < image.bytes.size(); ++i)
        Require(image.bytes[i] == 0, "image keeps bytes past the end of the file");

    const bool protracker = loaded.typeText == "Protracker";
    Require(protracker || loaded.typeText == "Old Soundtracker", "unknown module type", loaded.typeText);
    const core::PatternLayout& layout = image.layout;
    if (protracker)
        Require(layout.firstPatternOffset == 1084 && layout.channels >= 1 && layout.channels <= 99,
                "31-sample layout out of range");
    else
        Require(layout.firstPatternOffset == 600 && layout.channels == 4, "15-sample layout is not 600, 4 channels");

    const int orderTable = protracker ? 952 : 472;
    Require(image.songLength == image.At(protracker ? 950 : 470), "song length is not the header byte");
    Require(loaded.songLengthText == std::to_string(image.songLength), "song length text", loaded.songLengthText);
    int highest = 0;
    for (int entry = 0; entry < core::kOrderEntries; ++entry) highest = std::max<int>(highest, image.At(orderTable + entry));
    Require(image.highestPattern == highest, "highest pattern is not the largest order entry");
    Require(loaded.highestPatternText == std::to_string(highest), "highest pattern text", loaded.highestPatternText);
    Require(loaded.firstPatternMessage == "First Pattern : " + std::to_string(image.At(orderTable)),
            "first pattern message", loaded.firstPatternMessage);

    Require(loaded.orderCells.size() <= 128, "more order cells than order entries");
    Require(loaded.orderCells.size() == static_cast<std::size_t>(std::min(image.songLength, 128)),
            "order cells are not the song's positions");
    for (std::size_t position = 0; position < loaded.orderCells.size(); ++position) {
        std::string_view cell = loaded.orderCells[position];
        if (!protracker) {
            Require(cell.ends_with(','), "old module order cell without its comma", cell);
            cell.remove_suffix(1);
        }
        Require(IsDecimalText(cell) && cell == std::to_string(image.At(orderTable + position)),
                "order cell is not its entry in decimal", cell);
    }

    Require(loaded.titleText.size() <= 20, "title longer than 20 bytes", loaded.titleText);
    Require(loaded.titleText.find('\0') == std::string::npos, "title keeps a zero byte");
}

// One channel text of pattern `pattern`, checked row by row against the bytes of its cells.
void RequireChannelText(const std::string& text, const core::ModuleImage& image, int pattern, int channel) {
    const core::PatternLayout& layout = image.layout;
    const std::size_t patternBytes = static_cast<std::size_t>(64 * layout.channels * 4);
    const std::size_t start = static_cast<std::size_t>(layout.firstPatternOffset) +
                              static_cast<std::size_t>(pattern) * patternBytes;
    const bool shown = pattern >= 0 && start + patternBytes <= image.bytes.size() && channel < layout.channels;

    std::size_t at = 0;
    for (int row = 0; row < 64; ++row) {
        const std::size_t end = text.find("\r\n", at);
        Require(end != std::string::npos, "channel text has fewer than 64 rows", text);
        const std::string_view rowText = std::string_view(text).substr(at, end - at);
        at = end + 2;

        std::array<std::uint8_t, 4> b{};
        if (shown)
            for (int i = 0; i < 4; ++i) b[i] = image.At(start + static_cast<std::size_t>((row * layout.channels + channel) * 4 + i));
        const int period = ((b[0] & 0x0F) << 8) | b[1];
        const int sample = (b[0] & 0xF0) | (b[2] >> 4);

        Require(rowText.size() == (sample > 99 ? 12u : 11u), "row is not 11 characters (12 for a 3-digit sample)",
                rowText);
        const std::string_view note = rowText.substr(0, 3);
        if (period == 0) {
            Require(note == "...", "no period but a note", rowText);
        } else {
            Require(note[0] >= 'A' && note[0] <= 'G' && (note[1] == '-' || note[1] == '#') && note[2] >= '1' &&
                        note[2] <= '6',
                    "note field is not a note of octaves 1 to 6", rowText);
        }
        const std::size_t sampleDigits = sample > 99 ? 3 : 2;
        if (sample == 0) {
            Require(rowText.substr(3, 5) == ".....", "no sample but a sample field", rowText);
        } else {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%02d", sample);
            Require(rowText.substr(3, sampleDigits) == digits && rowText.substr(3 + sampleDigits, 3) == "...",
                    "sample field is not the sample number", rowText);
        }
        const std::string_view effect = rowText.substr(6 + sampleDigits);
        Require(effect == "..." || (fuzz::IsHexDigit(effect[0]) && fuzz::IsHexDigit(effect[1]) &&
                                    fuzz::IsHexDigit(effect[2]) && effect != "000"),
                "effect field is neither empty nor three hex digits", rowText);
    }
    Require(at == text.size(), "channel text has more than 64 rows", text);
}

core::ChannelTexts Joined(const std::array<std::vector<std::string>, core::kChannelCount>& rows) {
    core::ChannelTexts texts;
    for (int channel = 0; channel < core::kChannelCount; ++channel) texts[channel] = core::JoinRows(rows[channel]);
    return texts;
}

fuzz::EncodedChannels RequireConvertsFully(const core::ChannelTexts& texts) {
    const fuzz::EncodedChannels seen = fuzz::EncodeEach(texts);
    const core::ConvertedPattern converted = core::ConvertPattern(texts);
    fuzz::RequireConverted(texts, converted, seen);
    Require(!converted.failure, "a drawn pattern does not convert", fuzz::MessageOf(converted.failure));
    Require(converted.rowCountText == "63", "a drawn pattern does not convert to 64 rows", converted.rowCountText);
    Require(!converted.dataMissing, "a drawn pattern reads as missing data");
    return seen;
}

// The octave shifts and conversions of one drawn pattern.
void RequireShiftsAndConverts(const core::ChannelTexts& texts) {
    std::array<std::vector<std::string>, core::kChannelCount> rows, up, down;
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        rows[channel] = core::SplitRows(texts[channel]);
        Require(rows[channel].size() == 64, "a drawn channel does not split into 64 rows");
        Require(core::JoinRows(rows[channel]) == texts[channel], "joining the rows does not give the text back");
        up[channel] = down[channel] = rows[channel];
        Require(!core::ShiftOctaves(up[channel], core::Direction::Up), "a drawn channel does not shift up");
        Require(!core::ShiftOctaves(down[channel], core::Direction::Down), "a drawn channel does not shift down");
        fuzz::RequireShiftedRows(rows[channel], up[channel], core::Direction::Up);
        fuzz::RequireShiftedRows(rows[channel], down[channel], core::Direction::Down);
    }
    const fuzz::EncodedChannels original = RequireConvertsFully(texts);
    // A pattern without notes shifts into itself (checked above) and need not be converted again.
    if (up == rows && down == rows) return;
    const fuzz::EncodedChannels shiftedUp = RequireConvertsFully(Joined(up));
    const fuzz::EncodedChannels shiftedDown = RequireConvertsFully(Joined(down));
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        fuzz::RequireSameButOctave(original.rows[channel], shiftedUp.rows[channel], up[channel]);
        fuzz::RequireSameButOctave(original.rows[channel], shiftedDown.rows[channel], down[channel]);
    }
}

// Every pattern the window can show (0 to the highest order entry), a few past it, the last one
// that fits the image and the first that does not, and one far past the image.
std::set<int> PatternsToDraw(const core::ModuleImage& image) {
    std::set<int> patterns;
    for (int pattern = 0; pattern <= image.highestPattern + 3; ++pattern) patterns.insert(pattern);
    const int lastInside = (core::kImageSize - image.layout.firstPatternOffset) / image.layout.PatternBytes() - 1;
    if (lastInside >= 0) patterns.insert(lastInside);
    patterns.insert(lastInside + 1);
    patterns.insert(kFarPattern);
    return patterns;
}

core::ModuleImage& Load(const std::string& file) {
    core::ModuleImage& image = SharedImage();
    std::istringstream in(file);
    const core::LoadedModule loaded = core::ReadModule(in, file.size(), image);
    RequireLoaded(loaded, image, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    return image;
}

void DrawAndCheck(const core::ModuleImage& image, const std::set<int>& patterns) {
    // Patterns past the end of the file draw alike; each different pattern is shifted and converted once.
    std::unordered_set<std::string> converted;
    for (const int pattern : patterns) {
        const auto texts = core::DrawPattern(image, pattern);
        for (int channel = 0; channel < core::kShownChannels; ++channel)
            RequireChannelText(texts[channel], image, pattern, channel);
        if (converted.insert(texts[0] + texts[1] + texts[2] + texts[3]).second) RequireShiftsAndConverts(texts);
    }
}

void Run(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    DrawAndCheck(Load(file), PatternsToDraw(SharedImage()));

    // The same bytes repeated into a file of the largest size taken, so that the last pattern that
    // fits the image holds data and the view's edge is tried; only the patterns at the edge are drawn.
    if (size == 0) return;
    std::string full;
    full.reserve(core::kImageSize);
    while (full.size() < static_cast<std::size_t>(core::kImageSize))
        full.append(file, 0, std::min(size, core::kImageSize - full.size()));
    const core::ModuleImage& image = Load(full);
    const int lastInside = (core::kImageSize - image.layout.firstPatternOffset) / image.layout.PatternBytes() - 1;
    DrawAndCheck(image, {lastInside, lastInside + 1});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(core::kImageSize)) return 0;
    try {
        Run(data, size);
    } catch (const std::exception& error) {
        fuzz::Broken("an exception escaped", error.what());
    }
    return 0;
}
