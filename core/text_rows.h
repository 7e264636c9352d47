// text_rows.h: splitting a channel or track text into its rows and joining them back.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The rows of a text: what stands between line breaks, CR LF or a lone LF. A break at the very
// end starts no further row, and the empty text has no rows.
std::vector<std::string> SplitRows(std::string_view text);

// Characters `first` to `first + count - 1` of a row, counted from 1; those past its end are
// missing, so a short row gives a shorter or empty text.
std::string_view Positions(std::string_view row, std::size_t first, std::size_t count);

// Each row followed by CR LF, the last one too.
std::string JoinRows(const std::vector<std::string>& rows);

}  // namespace core
