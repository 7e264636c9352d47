/*
 * Builds the four track texts of a pattern by splitting each channel text into rows and appending
 * the hex digits of each encoded row to that channel's track. One ConvertedPattern is filled in as
 * the work goes on, so a row that fails ends the run with the earlier rows still in it. Channels
 * go in order from 0, which also supplies the row count.
 */
#include "core/convert/convert_pattern.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "core/text_rows.h"

namespace core {

namespace {

std::string DecimalText(long long value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The size becomes signed before the subtraction, so an empty list gives "-1" instead of wrapping
// round; 64 rows give "63".
std::string RowCountTextOf(const std::vector<std::string>& rows) {
    return DecimalText(static_cast<long long>(rows.size()) - 1);
}

// Appends the rows to the channel's track, up to the first row that cannot be encoded.
void ConvertChannel(int channel, const std::vector<std::string>& rows, ConvertedPattern& pattern) {
    std::string& track = pattern.tracks[channel];
    track.reserve(track.size() + 6 * rows.size());
    for (const auto& row : rows) {
        EncodedRow encoded = EncodeTicRow(row);
        if (encoded.failure) {
            pattern.failure = std::move(encoded.failure);
            return;
        }
        track += encoded.hex;
        // Overwritten by each row and shared by the channels, so a later channel's rows replace
        // the values left by an earlier one.
        pattern.lastValues = std::move(encoded.values);
    }
}

}  // namespace

std::string RowCountText(const std::string& channel0) { return RowCountTextOf(SplitRows(channel0)); }

ConvertedPattern ConvertPattern(const ChannelTexts& channels) {
    ConvertedPattern pattern;
    pattern.tracks.fill("04");
    for (int channel = 0; channel < kChannelCount; ++channel) {
        const std::vector<std::string> rows = SplitRows(channels[channel]);
        if (channel == 0) pattern.rowCountText = RowCountTextOf(rows);
        ConvertChannel(channel, rows, pattern);
        // Leaves before the check for empty texts, so dataMissing stays false on a stopped
        // conversion.
        if (pattern.failure) return pattern;
    }
    pattern.dataMissing =
        std::any_of(channels.begin(), channels.end(), [](const std::string& text) { return text.empty(); });
    return pattern;
}

}  // namespace core
