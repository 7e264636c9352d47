// text_rows.h: splitting a channel or track text into its rows and joining them back.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The rows of a text: what stands between line breaks, CR LF or a lone LF. A break at the very
// end starts no further row, and the empty text has no rows.
std::vector<std::string> SplitRows(std::string_view text);

// Each row followed by CR LF, the last one too.
std::string JoinRows(const std::vector<std::string>& rows);

}  // namespace core
