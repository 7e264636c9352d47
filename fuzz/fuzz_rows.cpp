// fuzz_rows.cpp: any bytes as the four channel texts of the converter, '|' between them, through
// ConvertPattern and the octave shift. Either may stop only with the failure of the first bad
// row; no exception may escape.
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert/convert_pattern.h"
#include "core/integer_parse.h"
#include "core/module/octave_shift.h"
#include "core/text_rows.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

constexpr char kSeparator = '|';

// Up to four texts; the fourth one takes the rest of the input, separators and all.
core::ChannelTexts SplitChannels(std::string_view input) {
    core::ChannelTexts channels;
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        const std::size_t end = channel + 1 < core::kChannelCount ? input.find(kSeparator) : std::string_view::npos;
        channels[channel] = std::string(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return channels;
}

// The sample field (positions 4 and 5) of a row the encoder can read: ".." or an integer, that is
// decimal digits with an optional sign, or "$" and a hexadecimal digit.
bool IsReadableSample(std::string_view field) {
    if (field == "..") return true;
    if (field.empty()) return false;
    if (field.size() == 2 && field[0] == '$') return fuzz::IsHexDigit(field[1]);
    const std::string_view digits = field[0] == '-' || field[0] == '+' ? field.substr(1) : field;
    if (digits.empty()) return false;
    for (const char c : digits)
        if (!fuzz::IsDecimalDigit(c)) return false;
    return true;
}

std::string SampleField(std::string_view row) { return std::string(core::Positions(row, 4, 2)); }

// Converts the channels and checks the result against the rows encoded one by one; that every
// row encoded has a readable sample field, and that a stop is at the first row whose sample field
// cannot be read, with its failure. Gives the encoded rows when the conversion went through.
std::optional<fuzz::EncodedChannels> CheckConversion(const core::ChannelTexts& channels) {
    const fuzz::EncodedChannels each = fuzz::EncodeEach(channels);
    const core::ConvertedPattern converted = core::ConvertPattern(channels);
    fuzz::RequireConverted(channels, converted, each);
    bool found = false;
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        const std::vector<std::string> rows = core::SplitRows(channels[channel]);
        const std::size_t done = each.rows[channel].size();
        if (found) {
            Require(done == 0, "rows of a channel after the failing one were encoded");
            continue;
        }
        Require(done <= rows.size(), "more rows encoded than the channel holds");
        for (std::size_t row = 0; row < done; ++row)
            Require(IsReadableSample(SampleField(rows[row])), "a row with an unreadable sample field was encoded",
                    rows[row]);
        if (done == rows.size()) continue;
        found = true;
        const std::string field = SampleField(rows[done]);
        Require(!IsReadableSample(field), "a row with a readable sample field failed", rows[done]);
        Require(fuzz::IsInvalidInteger(converted.failure, field),
                "the failure is not the invalid integer of the failing row's sample field",
                fuzz::MessageOf(converted.failure));
    }
    Require(found == converted.failure.has_value(), "a failure although every row was encoded, or none at a stop",
            fuzz::MessageOf(converted.failure));
    if (converted.failure) return std::nullopt;
    return each;
}

bool HasReadableOctave(std::string_view row) {
    const std::string_view octave = core::Positions(row, 3, 1);
    return !octave.empty() && fuzz::IsDecimalDigit(octave[0]);
}

// Shifts one channel's rows; gives them shifted when every row could be.
std::optional<std::vector<std::string>> CheckShift(const std::vector<std::string>& rows, core::Direction direction) {
    std::vector<std::string> shifted = rows;
    const std::optional<core::Failure> failure = core::ShiftOctaves(shifted, direction);
    if (!failure) {
        for (const auto& row : rows)
            Require(!fuzz::HasNote(row) || HasReadableOctave(row), "a row with an unreadable octave was shifted", row);
        fuzz::RequireShiftedRows(rows, shifted, direction);
        return shifted;
    }
    std::size_t failing = 0;
    while (failing < rows.size() && (!fuzz::HasNote(rows[failing]) || HasReadableOctave(rows[failing]))) ++failing;
    Require(failing < rows.size(), "a failure although every octave is readable", failure->message);
    Require(fuzz::IsInvalidInteger(failure, core::Positions(rows[failing], 3, 1)),
            "the failure is not the invalid integer of the failing row's octave", failure->message);
    const std::vector<std::string> before(rows.begin(), rows.begin() + failing);
    const std::vector<std::string> shiftedBefore(shifted.begin(), shifted.begin() + failing);
    fuzz::RequireShiftedRows(before, shiftedBefore, direction);
    for (std::size_t row = failing; row < rows.size(); ++row)
        Require(shifted[row] == rows[row], "a row from the failing one on was changed", rows[row]);
    return std::nullopt;
}

void Run(std::string_view input) {
    const core::ChannelTexts channels = SplitChannels(input);
    const std::optional<fuzz::EncodedChannels> original = CheckConversion(channels);

    for (const core::Direction direction : {core::Direction::Up, core::Direction::Down}) {
        core::ChannelTexts shiftedTexts;
        std::array<std::vector<std::string>, core::kChannelCount> shiftedRows;
        bool allShifted = true;
        for (int channel = 0; channel < core::kChannelCount; ++channel) {
            const std::vector<std::string> rows = core::SplitRows(channels[channel]);
            Require(core::SplitRows(core::JoinRows(rows)) == rows, "joining and splitting rows changes them");
            const auto shifted = CheckShift(rows, direction);
            if (!shifted) {
                allShifted = false;
                continue;
            }
            shiftedRows[channel] = *shifted;
            shiftedTexts[channel] = core::JoinRows(*shifted);
            Require(core::SplitRows(shiftedTexts[channel]) == *shifted, "shifted rows do not split back");
        }
        // The shift keeps the sample and effect fields, so a pattern that converted still does.
        if (!original || !allShifted) continue;
        const std::optional<fuzz::EncodedChannels> converted = CheckConversion(shiftedTexts);
        Require(converted.has_value(), "a pattern that converted fails once its octaves are shifted");
        for (int channel = 0; channel < core::kChannelCount; ++channel)
            fuzz::RequireSameButOctave(original->rows[channel], converted->rows[channel], shiftedRows[channel]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        Run(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception& error) {
        fuzz::Broken("an exception escaped", error.what());
    }
    return 0;
}
