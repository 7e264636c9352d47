// fuzz_module.cpp: any bytes as a module file, through the loader, the pattern view, the octave
// shift and the conversion. The input's last bytes choose which patterns and channels go through
// the view, the shift and Convert, so that one input costs about the same whatever the module
// holds and a run tries many modules; over many inputs every pattern, edge and channel is reached.
// Nothing here may throw.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <streambuf>
#include <istream>
#include <string>
#include <string_view>

#include "core/module/load_module.h"
#include "core/module/pattern_view.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

// Past the edge of the image for every layout; the view must show it as empty rows.
constexpr int kFarPattern = 520;

// Rows of a channel that one input shifts and converts: a quarter of the pattern, which quarter
// chosen by the input.
constexpr std::size_t kRowsConverted = 16;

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
    Require(size == 0 || std::memcmp(image.bytes.data(), data, size) == 0, "image differs from the file");
    static const std::array<std::uint8_t, core::kImageSize> zeros{};
    Require(std::memcmp(image.bytes.data() + size, zeros.data(), zeros.size() - size) == 0,
            "image keeps bytes past the end of the file");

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

core::ChannelTexts Joined(const std::array<std::vector<std::string>, core::kChannelCount>& rows, unsigned channels) {
    core::ChannelTexts texts;
    for (int channel = 0; channel < core::kChannelCount; ++channel)
        if (channels & (1u << channel)) texts[channel] = core::JoinRows(rows[channel]);
    return texts;
}

// Converts a drawn pattern's chosen channels and checks the result against the rows encoded one by one.
core::ConvertedPattern RequireConvertsFully(const core::ChannelTexts& texts) {
    const fuzz::EncodedChannels seen = fuzz::EncodeEach(texts);
    const core::ConvertedPattern converted = core::ConvertPattern(texts);
    fuzz::RequireConverted(texts, converted, seen);
    Require(!converted.failure, "a drawn pattern does not convert", fuzz::MessageOf(converted.failure));
    for (int channel = 0; channel < core::kChannelCount; ++channel)
        Require(texts[channel].empty() || seen.rows[channel].size() == kRowsConverted, "a channel's rows do not all convert");
    return converted;
}

// Converts shifted channels: the same tracks as `original` but for the octaves.
void RequireConvertsShifted(const core::ConvertedPattern& original,
                            const std::array<std::vector<std::string>, core::kChannelCount>& shifted, unsigned channels) {
    const core::ConvertedPattern converted = core::ConvertPattern(Joined(shifted, channels));
    Require(!converted.failure, "a shifted pattern does not convert", fuzz::MessageOf(converted.failure));
    Require(converted.rowCountText == original.rowCountText && converted.dataMissing == original.dataMissing,
            "a shifted pattern has other rows than its original");
    const std::vector<std::string>* lastRows = nullptr;
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        fuzz::RequireTrackSameButOctave(original.tracks[channel], converted.tracks[channel], shifted[channel]);
        if (!shifted[channel].empty()) lastRows = &shifted[channel];
    }
    Require(converted.lastValues.has_value() == original.lastValues.has_value(), "lastValues set for one of the two");
    if (!lastRows) return;
    core::RowValues expected = *original.lastValues;
    expected.oct = fuzz::TicOctaveBits(lastRows->back()[2]);
    Require(*converted.lastValues == expected, "lastValues of the shifted rows differ but for the octave");
}

// The octave shifts and conversions of rows `firstRow` to `firstRow` + kRowsConverted - 1 of the
// chosen channels of one drawn pattern.
void RequireShiftsAndConverts(const core::ChannelTexts& texts, unsigned channels, int firstRow) {
    std::array<std::vector<std::string>, core::kChannelCount> rows, up, down;
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        if (!(channels & (1u << channel))) continue;
        const std::vector<std::string> all = core::SplitRows(texts[channel]);
        Require(all.size() == 64, "a drawn channel does not split into 64 rows");
        Require(core::JoinRows(all) == texts[channel], "joining the rows does not give the text back");
        rows[channel].assign(all.begin() + firstRow, all.begin() + firstRow + kRowsConverted);
        up[channel] = down[channel] = rows[channel];
        Require(!core::ShiftOctaves(up[channel], core::Direction::Up), "a drawn channel does not shift up");
        Require(!core::ShiftOctaves(down[channel], core::Direction::Down), "a drawn channel does not shift down");
        fuzz::RequireShiftedRows(rows[channel], up[channel], core::Direction::Up);
        fuzz::RequireShiftedRows(rows[channel], down[channel], core::Direction::Down);
    }
    const core::ConvertedPattern original = RequireConvertsFully(Joined(rows, channels));
    // Channels without notes shift into themselves (checked above) and need not be converted again.
    if (up == rows && down == rows) return;
    RequireConvertsShifted(original, up, channels);
    RequireConvertsShifted(original, down, channels);
}

int LastPatternInside(const core::ModuleImage& image) {
    return (core::kImageSize - image.layout.firstPatternOffset) / image.layout.PatternBytes() - 1;
}

// What one input goes through, read from its last four bytes (zero where the input is shorter).
struct Choice {
    int shown = 0;            // a pattern the window can show (0 to the highest order entry) or just past
    int edge = 0;             // the last pattern that fits the image, the first that does not, or one far past
    unsigned channels = 0;    // bit c: channel c of the shown pattern goes through the shift and Convert
    int firstRow = 0;         // of the kRowsConverted rows of those channels that do
    bool fullImage = false;   // also repeat the bytes into a file of the largest size taken
};

// Both patterns go through the view; a quarter of the shown one also through the shift and
// Convert, of one channel, or of all four for one input in eight. One input in eight also tries
// the full image.
Choice Choose(std::string_view file, const core::ModuleImage& image) {
    std::uint8_t last[4] = {};
    for (std::size_t i = 0; i < 4 && i < file.size(); ++i) last[i] = static_cast<std::uint8_t>(file[file.size() - 1 - i]);
    const int lastInside = LastPatternInside(image);
    const int edges[] = {lastInside, lastInside + 1, kFarPattern};
    Choice choice;
    choice.shown = (last[0] | last[1] << 8) % (image.highestPattern + 4);
    choice.edge = edges[last[2] % 3];
    choice.channels = (last[2] / 3) % 8 == 0 ? 0xFu : 1u << (last[2] / 24) % 4;
    choice.fullImage = (last[2] / 3) % 8 == 1;
    choice.firstRow = kRowsConverted * (last[3] % (64 / kRowsConverted));
    return choice;
}

// The input's bytes as a stream, without a copy.
class BytesBuffer : public std::streambuf {
public:
    explicit BytesBuffer(std::string_view bytes) {
        char* begin = const_cast<char*>(bytes.data());  // only read: std::streambuf takes char*
        setg(begin, begin, begin + bytes.size());
    }
};

const core::ModuleImage& Load(std::string_view file) {
    core::ModuleImage& image = SharedImage();
    BytesBuffer buffer(file);
    std::istream in(&buffer);
    const core::LoadedModule loaded = core::ReadModule(in, file.size(), image);
    RequireLoaded(loaded, image, reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    return image;
}

void DrawAndCheck(const core::ModuleImage& image, int pattern, unsigned shiftedChannels = 0, int firstRow = 0) {
    const auto texts = core::DrawPattern(image, pattern);
    for (int channel = 0; channel < core::kShownChannels; ++channel)
        RequireChannelText(texts[channel], image, pattern, channel);
    if (shiftedChannels != 0) RequireShiftsAndConverts(texts, shiftedChannels, firstRow);
}

void Run(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const core::ModuleImage& image = Load(file);
    const Choice choice = Choose(file, image);
    DrawAndCheck(image, choice.shown, choice.channels, choice.firstRow);
    DrawAndCheck(image, choice.edge);

    // The same bytes repeated into a file of the largest size taken, so that the last pattern that
    // fits the image holds data and the view's edge is tried.
    if (size == 0 || !choice.fullImage) return;
    std::string full;
    full.reserve(core::kImageSize);
    while (full.size() < static_cast<std::size_t>(core::kImageSize))
        full.append(file, 0, std::min(size, core::kImageSize - full.size()));
    const core::ModuleImage& fullImage = Load(full);
    const int lastInside = LastPatternInside(fullImage);
    DrawAndCheck(fullImage, lastInside, choice.channels, choice.firstRow);
    DrawAndCheck(fullImage, lastInside + 1);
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
