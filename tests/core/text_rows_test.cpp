/*
 * Pins down how text is cut into rows and put back together, and that rows joined and then split
 * come back unchanged.
 */
#include "core/text_rows.h"

#include <gtest/gtest.h>

using Rows = std::vector<std::string>;

TEST(SplitRows, BreaksAtCrLfOrLfAndIgnoresAFinalBreak) {
    const struct { const char* text; Rows rows; } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"\r\n\r\n", {"", ""}},
        {"a\rb\n", {"a\rb"}},  // a lone CR is no break
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(core::SplitRows(c.text), c.rows);
    }
}

TEST(JoinRows, EndsEveryRowWithCrLf) {
    EXPECT_EQ(core::JoinRows({}), "");
    // An empty row still gets its own break, or it would be lost when split again.
    EXPECT_EQ(core::JoinRows({"C-301...C40", ""}), "C-301...C40\r\n\r\n");
    EXPECT_EQ(core::SplitRows(core::JoinRows({"x", "y"})), (Rows{"x", "y"}));
}
