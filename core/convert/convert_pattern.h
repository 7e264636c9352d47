// convert_pattern.h: turns the four channel texts of a pattern into four TIC-80 track texts.
#pragma once
#include <array>
#include <optional>
#include <string>

#include "core/convert/tic_row.h"
#include "core/failure.h"

namespace core {

constexpr int kChannelCount = 4;
using ChannelTexts = std::array<std::string, kChannelCount>;

// What Convert gives. A conversion that stops at a row it cannot read keeps everything done
// before that row: the tracks as far as they got, and the values of the last row encoded.
struct ConvertedPattern {
    std::string rowCountText;                          // rows of channel 0 minus one, "-1" when empty
    std::array<std::string, kChannelCount> tracks;     // "04" followed by six digits per row
    std::optional<RowValues> lastValues;               // of the last row encoded, if any
    bool dataMissing = false;                          // some channel text was empty (only when not stopped)
    std::optional<Failure> failure;                    // the first row that could not be encoded
};

// Rows of channel 0 minus one, in decimal.
std::string RowCountText(const std::string& channel0);

// Encodes every row of every non-empty channel, channel 0 first, and stops at the first row that
// cannot be encoded.
ConvertedPattern ConvertPattern(const ChannelTexts& channels);

}  // namespace core
