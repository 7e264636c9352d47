// convert_pattern.h: turns the four channel texts of a pattern into four TIC-80 track texts.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "core/convert/tic_row.h"

namespace core {

constexpr int kChannelCount = 4;
using ChannelTexts = std::array<std::string, kChannelCount>;

struct ConvertedPattern {
    std::string rowCountText;                          // rows of channel 0 minus one, "-1" when empty
    std::array<std::string, kChannelCount> tracks;     // "04" followed by six digits per row
    std::optional<RowValues> lastValues;               // of the last row converted, if any
    bool dataMissing = false;                          // some channel text was empty
};

// Called once per converted row, in order, as soon as the row is encoded.
using RowSink = std::function<void(int channel, const EncodedRow& row)>;

// Rows of channel 0 minus one, in decimal.
std::string RowCountText(const std::string& channel0);

// Encodes every row of every non-empty channel, channel 0 first. Throws the ConversionError of the
// first row that cannot be encoded; the rows handed to onRow before it are the work done.
ConvertedPattern ConvertPattern(const ChannelTexts& channels, const RowSink& onRow = nullptr);

}  // namespace core
