/*
 * Converts the text of four pattern channels into one hex track each and checks the tracks, the
 * row count, the flag for missing data, the values of the last row and the failure. FullChannel
 * and FullPattern build the long inputs, while short literals cover line ends and bad rows.
 * Expected tracks are partly written out and partly built with core::EncodeTicRow, so both the
 * digits and their order are checked. Channels are converted one after another, which decides what
 * counts as the last row and what is left after a failure.
 */
#include "core/convert/convert_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_rows.h"
#include "support/core_values.h"

using test_support::FailureText;

namespace {

constexpr int kPatternRows = 64;


// A full channel: 64 rows taken in turn from `rows`, each with CR LF.
std::string FullChannel(const std::vector<std::string>& rows) {
    std::vector<std::string> pattern;
    // Row 63 is the one that later tests look for: with two texts it is the second, with three it
    // is the first again. The list must not be empty, as its size is the divisor.
    for (int i = 0; i < kPatternRows; ++i) pattern.push_back(rows[i % rows.size()]);
    return core::JoinRows(pattern);
}

// Four different full channels, so that a channel wired to the wrong track shows.
core::ChannelTexts FullPattern() {
    return {FullChannel({"C-301...C40", "...........", "A-3........"}),
            FullChannel({"D#415...A00", "...05......"}),
            FullChannel({"G-216...E01", "........C20", "B-816...0A7"}),
            FullChannel({"C#431...C40", "C-520...B02"})};
}

TEST(RowCountText, CountsTheRowsOfTheTextMinusOne) {
    // A text with no rows gives -1, while a lone line end is one empty row and gives 0. A last row
    // counts with or without its line end.
    const struct { std::string text; const char* expected; } cases[] = {
        {"", "-1"},
        {"C-301...C40\r\n", "0"},
        {"C-301...C40", "0"},
        {"\r\n", "0"},
        {"a\nb\n", "1"},
        {"a\r\nb", "1"},
        {FullChannel({"..........."}), "63"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(core::RowCountText(c.text), c.expected);
    }
}

TEST(ConvertPattern, AllChannelsEmptyGiveBareTracksAndSetTheFlag) {
    const auto result = core::ConvertPattern({});
    EXPECT_EQ(result.rowCountText, "-1");
    // A track starts with 04 even when no row follows.
    for (const auto& track : result.tracks) EXPECT_EQ(track, "04");
    EXPECT_TRUE(result.dataMissing);
    // No row was converted, so there are no last values to report, not even zeros.
    EXPECT_FALSE(result.lastValues.has_value());
    EXPECT_EQ(result.failure, std::nullopt);
}

TEST(ConvertPattern, FullPatternGivesOneTrackPerChannel) {
    const core::ChannelTexts channels = FullPattern();
    const auto result = core::ConvertPattern(channels);
    EXPECT_EQ(result.rowCountText, "63");
    EXPECT_FALSE(result.dataMissing);
    // After the 04 a row takes six digits, so these 20 characters cover the first three rows:
    // 440112, 000000 and dff102.
    EXPECT_EQ(result.tracks[0].substr(0, 20), "04440112000000dff102");
    EXPECT_EQ(result.tracks[1].substr(0, 14), "047ff1f4000050");
    EXPECT_EQ(result.tracks[2].substr(0, 20), "04b01701020100fa720d");
    EXPECT_EQ(result.tracks[3].substr(0, 14), "045401f5402347");
    for (int channel = 0; channel < core::kChannelCount; ++channel) {
        SCOPED_TRACE(channel);
        const std::string& track = result.tracks[channel];
        // 2 + 64 * 6 = 386.
        ASSERT_EQ(track.size(), 386u);
        // The literals above fix the digits of the first rows; this loop checks the remaining ones
        // against the row encoder.
        std::string expected = "04";
        for (const auto& row : core::SplitRows(channels[channel])) expected += core::EncodeTicRow(row).hex;
        EXPECT_EQ(track, expected);
    }
    EXPECT_EQ(result.lastValues, core::EncodeTicRow("C-520...B02").values);  // row 63 of channel 3
}

TEST(ConvertPattern, EachChannelGoesToItsOwnTrackInRowOrder) {
    // Channels may differ in length and in line ends, and an empty one does not stop those after
    // it.
    const core::ChannelTexts channels = {"C-301...C40\r\nA-3........\r\n", "", "...05......", "........C20\n"};
    const auto result = core::ConvertPattern(channels);
    const std::array<std::string, 4> expected = {"04440112dff102", "04", "04000050", "04020100"};
    EXPECT_EQ(result.tracks, expected);
    EXPECT_EQ(result.lastValues, core::EncodeTicRow("........C20").values);
}

TEST(ConvertPattern, EmptyRowsGiveZeros) {
    const auto result = core::ConvertPattern({FullChannel({"..........."}), "", "", ""});
    // 64 rows of six digits make 384 zeros.
    EXPECT_EQ(result.tracks[0], "04" + std::string(384, '0'));
}

TEST(ConvertPattern, LineBreaksAfterTheLastRowAddNoRow) {
    // CR LF and LF, each with and without a line end after the last row, must give the same
    // result.
    const char* const texts[] = {
        "C-301...C40\r\nA-3........\r\n",
        "C-301...C40\r\nA-3........",
        "C-301...C40\nA-3........\n",
        "C-301...C40\nA-3........",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto result = core::ConvertPattern({text, text, text, text});
        EXPECT_EQ(result.rowCountText, "1");
        for (const auto& track : result.tracks) EXPECT_EQ(track, "04440112dff102");
    }
}

TEST(ConvertPattern, RowCountComesFromChannelZeroOnly) {
    const std::string full = FullChannel({"C-301...C40"});
    const std::string threeRows = "...........\r\n...........\r\n...........\r\n";
    // The other channels do not count, even when they are longer: three rows in channel 0 give 2,
    // and an empty channel 0 gives -1 beside full ones.
    const struct { core::ChannelTexts channels; const char* expected; } cases[] = {
        {{full, "", "", ""}, "63"},
        {{threeRows, full, full, full}, "2"},
        {{"", full, full, full}, "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(core::ConvertPattern(c.channels).rowCountText, c.expected);
    }
}

TEST(ConvertPattern, AnyEmptyChannelSetsTheFlagAndStaysBare) {
    for (int empty = 0; empty < core::kChannelCount; ++empty) {
        SCOPED_TRACE(empty);
        core::ChannelTexts channels = FullPattern();
        channels[empty].clear();
        const auto result = core::ConvertPattern(channels);
        EXPECT_TRUE(result.dataMissing);
        EXPECT_EQ(result.tracks[empty], "04");
        for (int channel = 0; channel < core::kChannelCount; ++channel) {
            if (channel == empty) continue;
            // A gap in one channel must not shorten or shift the others.
            EXPECT_EQ(result.tracks[channel].size(), 386u);
        }
    }
}

TEST(ConvertPattern, LastValuesComeFromTheLastConvertedRow) {
    core::ChannelTexts channels = FullPattern();
    // With channel 3 empty, the last row converted is that of channel 2.
    channels[3].clear();
    const auto result = core::ConvertPattern(channels);
    EXPECT_EQ(result.lastValues, core::EncodeTicRow("G-216...E01").values);  // row 63 of channel 2
}

TEST(ConvertPattern, ConvertingTwiceGivesTheSameTexts) {
    const core::ChannelTexts channels = FullPattern();
    // The second call must not depend on anything left by the first.
    const auto first = core::ConvertPattern(channels);
    const auto second = core::ConvertPattern(channels);
    EXPECT_EQ(first.tracks, second.tracks);
    EXPECT_EQ(first.rowCountText, second.rowCountText);
    EXPECT_EQ(first.lastValues, second.lastValues);
}

TEST(ConvertPattern, StopsAtTheFirstRowThatCannotBeRead) {
    // The second row of channel 1 has "1." right after its note, where two digits are read as a
    // number. Channel 0 is finished by then, and channels 2 and 3 have not been started.
    const core::ChannelTexts channels = {"C-301...C40\r\n...........\r\n",
                                         "A-3........\r\nC-31.....C40\r\n...05......\r\n",
                                         "C-301...C40\r\n", "C-301...C40\r\n"};
    const auto result = core::ConvertPattern(channels);
    EXPECT_EQ(FailureText(result.failure), "\"1.\" is an invalid integer");
    // The rows before the bad one are kept; the bad row, the rows after it and later channels are not.
    const std::array<std::string, 4> expected = {"04440112000000", "04dff102", "04", "04"};
    EXPECT_EQ(result.tracks, expected);
    // The last values stay those of the last good row, the first of channel 1.
    EXPECT_EQ(result.lastValues, core::EncodeTicRow("A-3........").values);
    EXPECT_EQ(result.rowCountText, "1");
    // Tracks 2 and 3 are bare because of the failure, not because their texts are empty, so the
    // flag stays unset.
    EXPECT_FALSE(result.dataMissing);
}

}  // namespace
