// fuzz_checks.h: the invariants the fuzz targets share: stopping on a broken one, the failure of a
// text that is not an integer, the TIC-80 track text, and what an octave shift may change in a row.
#pragma once
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert/convert_pattern.h"
#include "core/convert/tic_row.h"
#include "core/integer_parse.h"
#include "core/module/octave_shift.h"
#include "core/text_rows.h"

namespace fuzz {

// Stops the run where an invariant is broken, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Broken(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    __builtin_trap();
}

inline void Require(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds) Broken(what, detail);
}

inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsLowerHexDigit(char c) { return IsDecimalDigit(c) || (c >= 'a' && c <= 'f'); }

inline bool IsHexDigit(char c) { return IsLowerHexDigit(c) || (c >= 'A' && c <= 'F'); }

// Whether a failure is the one of `text` not being an integer: "\"<text>\" is an invalid integer".
inline bool IsInvalidInteger(const std::optional<core::Failure>& failure, std::string_view text) {
    return failure && failure->message == "\"" + std::string(text) + "\" is an invalid integer";
}

inline std::string MessageOf(const std::optional<core::Failure>& failure) { return failure ? failure->message : ""; }

// A TIC-80 track: "04" and then six lower-case hexadecimal digits for each of `rows` rows.
inline void RequireTrack(const std::string& track, std::size_t rows) {
    Require(track.size() == 2 + 6 * rows, "track length is not 2 + 6 x rows", track);
    Require(track.starts_with("04"), "track does not start with 04", track);
    for (std::size_t i = 2; i < track.size(); ++i)
        Require(IsLowerHexDigit(track[i]), "track holds a character that is not a lower-case hex digit", track);
}

// The octave a row's TIC-80 encoding should carry for the octave character `digit`: "2" to "8"
// are TIC-80 octaves 0 to 6, anything else is 0. Three bits, most significant first.
inline std::string TicOctaveBits(char digit) {
    const int octave = digit >= '2' && digit <= '8' ? digit - '2' : 0;
    std::string bits;
    for (int bit = 2; bit >= 0; --bit) bits += ((octave >> bit) & 1) ? '1' : '0';
    return bits;
}

// Whether a row takes part in an octave shift: its note field (positions 1 and 2) is not "..".
inline bool HasNote(std::string_view row) { return core::Positions(row, 1, 2) != ".."; }

// The octave digit `before` may become: one step towards the direction, held within 1 to 8 for
// octaves inside that range; for 0 and 9 one step or none.
inline bool IsShiftedOctave(char before, char after, core::Direction direction) {
    if (!IsDecimalDigit(before) || !IsDecimalDigit(after)) return false;
    const int from = before - '0';
    const int to = after - '0';
    if (from >= 1 && from <= 8) {
        const int expected = direction == core::Direction::Up ? std::min(from + 1, 8) : std::max(from - 1, 1);
        return to == expected;
    }
    return to == from || to == from + (direction == core::Direction::Up ? 1 : -1);
}

// `shifted` is `original` after ShiftOctaves completed: rows without a note are untouched, every
// other row keeps its first eleven characters but the octave, which moved one step.
inline void RequireShiftedRows(const std::vector<std::string>& original, const std::vector<std::string>& shifted,
                               core::Direction direction) {
    Require(original.size() == shifted.size(), "octave shift changed the number of rows");
    for (std::size_t i = 0; i < original.size(); ++i) {
        const std::string& before = original[i];
        const std::string& after = shifted[i];
        if (!HasNote(before)) {
            Require(after == before, "octave shift changed a row without a note", before);
            continue;
        }
        Require(before.size() >= 3 && after.size() == std::min<std::size_t>(before.size(), 11),
                "shifted row does not keep the first eleven characters", before + " -> " + after);
        Require(after.substr(0, 2) == before.substr(0, 2) && after.substr(3) == before.substr(3, after.size() - 3),
                "octave shift changed a character other than the octave", before + " -> " + after);
        Require(IsShiftedOctave(before[2], after[2], direction), "octave moved the wrong way or too far",
                before + " -> " + after);
    }
}

// The rows of each channel encoded one by one with EncodeTicRow, channel 0 first, up to the first
// row that cannot be encoded.
struct EncodedChannels {
    std::vector<core::EncodedRow> rows[core::kChannelCount];
    std::optional<core::Failure> failure;
};

inline EncodedChannels EncodeEach(const core::ChannelTexts& channels) {
    EncodedChannels each;
    for (int channel = 0; channel < core::kChannelCount; ++channel)
        for (const auto& row : core::SplitRows(channels[channel])) {
            core::EncodedRow encoded = core::EncodeTicRow(row);
            Require(encoded.failure.has_value() == encoded.hex.empty(), "an encoded row has both or neither of hex and failure");
            if (encoded.failure) {
                each.failure = encoded.failure;
                return each;
            }
            each.rows[channel].push_back(std::move(encoded));
        }
    return each;
}

// ConvertPattern's result for `channels` against the same rows encoded one by one: the same tracks
// as far as they got, the same stop, the values of the last row encoded.
inline void RequireConverted(const core::ChannelTexts& channels, const core::ConvertedPattern& converted,
                             const EncodedChannels& each) {
    bool anyEmpty = false;
    const core::EncodedRow* last = nullptr;
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        const std::size_t rows = each.rows[channel].size();
        RequireTrack(converted.tracks[channel], rows);
        for (std::size_t row = 0; row < rows; ++row) {
            Require(converted.tracks[channel].compare(2 + 6 * row, 6, each.rows[channel][row].hex) == 0,
                    "track text differs from the rows encoded one by one");
        }
        if (channel == 0) {
            const auto allRows = static_cast<long long>(core::SplitRows(channels[0]).size());
            Require(converted.rowCountText == std::to_string(allRows - 1),
                    "row count text is not the rows of channel 0 minus one", converted.rowCountText);
        }
        if (rows > 0) last = &each.rows[channel].back();
        anyEmpty = anyEmpty || channels[channel].empty();
    }
    Require(MessageOf(converted.failure) == MessageOf(each.failure), "the conversion stops elsewhere than its rows",
            MessageOf(converted.failure));
    Require(converted.dataMissing == (anyEmpty && !each.failure),
            "dataMissing does not tell whether a channel text is empty");
    Require(converted.lastValues.has_value() == (last != nullptr), "lastValues set without rows, or missing");
    if (last) Require(*converted.lastValues == last->values, "lastValues are not those of the last row");
}

// Rows that encoded as `original`, then had their octaves shifted into `shifted`, encode the same
// but for the octave, which follows the shifted octave character.
inline void RequireSameButOctave(const std::vector<core::EncodedRow>& original,
                                 const std::vector<core::EncodedRow>& shifted,
                                 const std::vector<std::string>& shiftedRows) {
    Require(original.size() == shifted.size() && shifted.size() == shiftedRows.size(),
            "shifted channel encoded a different number of rows");
    for (std::size_t i = 0; i < original.size(); ++i) {
        core::RowValues expected = original[i].values;
        expected.oct = TicOctaveBits(core::Positions(shiftedRows[i], 3, 1).empty() ? '.' : shiftedRows[i][2]);
        Require(shifted[i].values == expected, "octave shift changed a field other than the octave",
                shiftedRows[i]);
    }
}

// The same rule on track texts alone: row by row, the six digits of the shifted track are those
// of the original but for the three octave bits (bits 1 to 3 of the 24), which follow the
// shifted octave character.
inline void RequireTrackSameButOctave(const std::string& original, const std::string& shifted,
                                      const std::vector<std::string>& shiftedRows) {
    Require(original.size() == shifted.size() && shifted.size() == 2 + 6 * shiftedRows.size(),
            "shifted channel encoded a different number of rows");
    constexpr unsigned kOctaveBits = 0xEu;
    for (std::size_t i = 0; i < shiftedRows.size(); ++i) {
        const unsigned before = static_cast<unsigned>(std::stoul(original.substr(2 + 6 * i, 6), nullptr, 16));
        const unsigned after = static_cast<unsigned>(std::stoul(shifted.substr(2 + 6 * i, 6), nullptr, 16));
        Require((before & ~kOctaveBits) == (after & ~kOctaveBits), "octave shift changed a field other than the octave",
                shiftedRows[i]);
        const std::string octave = TicOctaveBits(core::Positions(shiftedRows[i], 3, 1).empty() ? '.' : shiftedRows[i][2]);
        Require(((after & kOctaveBits) >> 1) == static_cast<unsigned>(std::stoul(octave, nullptr, 2)),
                "the shifted octave is not encoded", shiftedRows[i]);
    }
}

}  // namespace fuzz
