/*
 * Cuts text into rows at line feeds, picks columns counted from 1, and joins rows with CR LF.
 */
#include "core/text_rows.h"

namespace core {

std::vector<std::string> SplitRows(std::string_view text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::size_t stop = end;
        // A CR goes only when an LF follows it: "a\r\n" gives "a", but a final "a\r" keeps its CR.
        if (stop > start && end != text.size() && text[stop - 1] == '\r') --stop;
        rows.emplace_back(text.substr(start, stop - start));
        start = next;
    }
    return rows;
}

std::string_view Positions(std::string_view row, std::size_t first, std::size_t count) {
    // The test keeps substr from throwing past the end; `first` must be at least 1.
    return first > row.size() ? std::string_view() : row.substr(first - 1, count);
}

std::string JoinRows(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) {
        text += row;
        text += "\r\n";
    }
    return text;
}

}  // namespace core
