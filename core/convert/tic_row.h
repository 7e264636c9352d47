// tic_row.h: encodes one channel text row as one TIC-80 pattern row.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace core {

// The eight fields of an encoded row as bit strings, most significant field first.
struct RowValues {
    std::string note;    // 4 bits
    std::string param1;  // 4 bits
    std::string param2;  // 4 bits
    std::string sfxH;    // 1 bit, always "0"
    std::string com;     // 3 bits
    std::string sfx;     // 4 bits: the sample number's low bits
    std::string oct;     // 3 bits
    std::string sfxL;    // 1 bit: "1" for sample numbers above 15

    bool operator==(const RowValues&) const = default;
};

// One encoded row; when the row cannot be read, only `failure` is set.
struct EncodedRow {
    std::string hex;  // six lower-case hexadecimal digits
    RowValues values;
    std::optional<Failure> failure;
};

// Reads the row at its fixed positions (note 1-2, octave 3, sample 4-5, effect 9, parameter 10-11).
// Fails when the sample text is neither ".." nor a decimal integer ("\"1.\" is an invalid integer").
EncodedRow EncodeTicRow(std::string_view rowText);

}  // namespace core
