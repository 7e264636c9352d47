#include "core/convert/tic_row.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "core/convert/bit_strings.h"
#include "core/integer_parse.h"
#include "core/text_rows.h"

namespace core {

namespace {

// How a row lands in TIC-80
// -------------------------
// Note: C- to B- become TIC-80 notes 4 to F; ".." is 0 (no note). Any other name also gives 0.
// Octave: "2" to "8" become TIC-80 octaves 0 to 6; ".", "1" and any other character give 0, so a
//   note at octave 1 sounds at octave 2.
// Effect (TIC-80 commands: 1 M volume, 2 C chord, 3 J jump, 4 S slide, 6 V vibrato, 7 D delay):
//   0xy arpeggio      -> 2 chord with xy        B jump            -> 3 jump with its parameter
//   4xy vibrato       -> 6 vibrato with xy      C volume          -> 1 volume with its parameter
//   6xy vibrato+slide -> 4 slide with xy        Exy extended      -> 7 delay with xy
//   Fxy speed         -> 0 with xy kept         Axy volume slide  -> 1 volume FF (full)
//   A note with no effect ("...") gets 1 volume FF, so it plays at full volume.
//   Every other effect (1, 2, 3, 5, 7, 8, 9, D, ...) has no TIC-80 counterpart and is dropped:
//   the row is encoded as if its effect field were "...", so a note still gets 1 FF and a row
//   without a note gets 0 00.
//   The pattern view never shows the parameter of effects 3, 4, 5, 6, A and F (nor any effect
//   whose parameter is 00): rows drawn from a module carry "..." there, so those land as a note
//   at full volume (1 FF) or as 0 00. The 4, 6, A and F lines above matter for rows typed or
//   edited by hand.
// Parameter: "0" to "F" are kept, "." and any other character give 0.
// Every field keeps its width whatever the text holds, so a row is always 24 bits.

struct DigitEntry {
    std::string_view key;
    char digit;
};

constexpr DigitEntry kNoteDigitTable[] = {
    {"C-", '4'}, {"C#", '5'}, {"D-", '6'}, {"D#", '7'}, {"E-", '8'}, {"F-", '9'}, {"F#", 'A'},
    {"G-", 'B'}, {"G#", 'C'}, {"A-", 'D'}, {"A#", 'E'}, {"B-", 'F'}, {"..", '0'},
};

constexpr DigitEntry kOctaveDigitTable[] = {
    {"2", '0'}, {"3", '1'}, {"4", '2'}, {"5", '3'}, {"6", '4'}, {"7", '5'}, {"8", '6'}, {".", '0'},
};

constexpr DigitEntry kCommandDigitTable[] = {
    {"0", '2'}, {"4", '6'}, {"6", '4'}, {"B", '3'}, {"C", '1'}, {"E", '7'}, {"F", '0'}, {".", '0'},
    {"A", '1'},
};

std::optional<char> LookUp(std::span<const DigitEntry> table, std::string_view key) {
    for (const auto& entry : table)
        if (entry.key == key) return entry.digit;
    return std::nullopt;
}

char NoteDigit(std::string_view noteName) { return LookUp(kNoteDigitTable, noteName).value_or('0'); }

char OctaveDigit(std::string_view octave) { return LookUp(kOctaveDigitTable, octave).value_or('0'); }

char ParamDigit(std::string_view param) { return HexToBits(param).size() == 4 ? param.front() : '0'; }

struct EffectText {
    std::string_view effect;
    std::string_view param1;
    std::string_view param2;
};

struct EffectDigits {
    char command;
    char param1;
    char param2;
};

constexpr EffectDigits kFullVolume = {'1', 'F', 'F'};
constexpr EffectDigits kNoCommand = {'0', '0', '0'};

EffectDigits EffectFor(bool hasNote, const EffectText& text) {
    const std::optional<char> command = LookUp(kCommandDigitTable, text.effect);
    if (!command) return hasNote ? kFullVolume : kNoCommand;  // dropped: read as "..."
    const bool bare = text.effect == "." && text.param1 == "." && text.param2 == ".";
    if ((hasNote && bare) || text.effect == "A") return kFullVolume;
    return {*command, ParamDigit(text.param1), ParamDigit(text.param2)};
}

ParsedInteger SampleNumber(std::string_view sampleText) {
    return sampleText == ".." ? ParsedInteger{} : ParseInteger(sampleText);
}

std::string HexDigitBits(char digit) { return HexToBits(std::string_view(&digit, 1)); }

std::string DigitCodeBits(char digit) { return CharCodesToBits(std::string_view(&digit, 1), 3); }

std::string SixHexDigits(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(value));
    return text;
}

}  // namespace

EncodedRow EncodeTicRow(std::string_view rowText) {
    const std::string_view noteName = Positions(rowText, 1, 2);
    const ParsedInteger sampleNumber = SampleNumber(Positions(rowText, 4, 2));
    if (sampleNumber.failure) return {{}, {}, sampleNumber.failure};
    const std::int32_t sample = sampleNumber.value;
    const EffectDigits effect = EffectFor(
        noteName != "..", {Positions(rowText, 9, 1), Positions(rowText, 10, 1), Positions(rowText, 11, 1)});

    RowValues values{
        .note = HexDigitBits(NoteDigit(noteName)),
        .param1 = HexDigitBits(effect.param1),
        .param2 = HexDigitBits(effect.param2),
        .sfxH = "0",
        .com = DigitCodeBits(effect.command),
        .sfx = IntToBits(sample, 4),
        .oct = DigitCodeBits(OctaveDigit(Positions(rowText, 3, 1))),
        .sfxL = sample > 15 ? "1" : "0",
    };
    const std::string bits = values.note + values.param1 + values.param2 + values.sfxH + values.com +
                             values.sfx + values.oct + values.sfxL;
    // Every character of `bits` is a 0 or a 1, so this read never fails.
    return {SixHexDigits(BitsToInt(bits).value), std::move(values), std::nullopt};
}

}  // namespace core
