/*
 * Checks the drawing of raw pattern bytes as tracker text. A cell's four bytes are decoded into
 * period, sample and effect, the period is named by the nearest note, and DrawPattern joins 64
 * such cells into one text for each of the first four channels. The images are filled by hand
 * here, without the loader, so the layout that says where patterns start and how many channels
 * they have must be set to match the bytes.
 */
#include "core/module/pattern_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/mod_builder.h"

namespace {

// Bytes beyond the image's capacity are dropped. Song length and highest pattern keep their
// initial values.
std::unique_ptr<core::ModuleImage> ImageOf(const test_support::ModRecipe& recipe, const core::PatternLayout& layout) {
    auto image = std::make_unique<core::ModuleImage>();
    const auto bytes = test_support::BuildMod(recipe);
    std::copy_n(bytes.begin(), std::min(bytes.size(), image->bytes.size()), image->bytes.begin());
    image->layout = layout;
    return image;
}

// Finds the row by stepping over CR LF pairs, so it must exist in the text: 0 to 63 for a drawn
// channel.
std::string Row(const std::string& channelText, int row) {
    std::size_t start = 0;
    for (int i = 0; i < row; ++i) start = channelText.find("\r\n", start) + 2;
    return channelText.substr(start, channelText.find("\r\n", start) - start);
}

}  // namespace

TEST(NoteName, NamesEveryPeriodByTheNearestNote) {
    // Periods shrink as pitch rises, and those outside the table take its end notes: 4095 gives
    // C-1, 1 gives B-6. 830 is 26 away from 856 (C-3) but 22 from 808, so it is C#3. Only 0 means
    // no note.
    const struct { int period; const char* name; } cases[] = {
        {0, "..."},    {3424, "C-1"}, {1812, "B-1"}, {1712, "C-2"}, {907, "B-2"}, {906, "B-2"},
        {856, "C-3"},  {428, "C-4"},  {214, "C-5"},  {113, "B-5"},  {107, "C-6"}, {56, "B-6"},
        {110, "B-5"},  // as near to 113 as to 107: the larger period wins
        {4095, "C-1"}, {3500, "C-1"}, {1, "B-6"},    {30, "B-6"},   {850, "C-3"}, {830, "C#3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        EXPECT_EQ(core::NoteName(c.period), c.name);
    }
}

TEST(CellText, DecodesNoteSampleAndEffect) {
    // The sample number is split between the high halves of the first and third bytes: 0x10 and
    // 0xF0 give 0x1F, sample 31, and 0x73 with 0x0C gives 0x70, sample 112. The period takes the
    // low half of the first byte and the whole second: 0x358 is 856, C-3.
    const struct { std::array<std::uint8_t, 4> bytes; const char* text; } cases[] = {
        {{0x03, 0x58, 0x1C, 0x40}, "C-301...C40"},
        {{0x01, 0xFC, 0x00, 0x00}, "A-3........"},
        {{0x00, 0x00, 0x00, 0x00}, "..........."},
        {{0x00, 0x00, 0x5F, 0x06}, "...05......"},  // effect F never shows
        {{0x00, 0x00, 0x00, 0x37}, "........037"},
        {{0x00, 0x00, 0x0E, 0x01}, "........E01"},
        {{0x00, 0x00, 0x0B, 0x02}, "........B02"},
        {{0x00, 0x00, 0x0C, 0x00}, "..........."},  // no parameter, no effect
        {{0x00, 0x00, 0x0A, 0x12}, "..........."},
        {{0x00, 0x00, 0x03, 0x12}, "..........."},
        {{0x00, 0x00, 0x04, 0x12}, "..........."},
        {{0x00, 0x00, 0x05, 0x12}, "..........."},
        {{0x00, 0x00, 0x06, 0x12}, "..........."},
        {{0x00, 0x00, 0x01, 0x03}, "........103"},
        {{0x00, 0x00, 0x0D, 0xFF}, "........DFF"},
        {{0x10, 0x00, 0xF0, 0x00}, "...31......"},
        {{0x73, 0x58, 0x0C, 0x40}, "C-3112...C40"},  // damaged data: a three-digit sample
        {{0x00, 0x6B, 0x00, 0x00}, "C-6........"},  // period 107, above Protracker's range
        {{0x03, 0x8A, 0x00, 0x00}, "B-2........"},  // period 906, a fine-tuned B-2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(core::CellText(core::DecodeCell(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3])), c.text);
    }
}

TEST(DrawPattern, EmptyImageGivesSixtyFourEmptyRows) {
    const auto channels = core::DrawPattern(test_support::EmptyImage(), 0);
    std::string expected;
    for (int row = 0; row < 64; ++row) expected += "...........\r\n";
    for (const auto& text : channels) EXPECT_EQ(text, expected);
    EXPECT_EQ(channels[0].size(), 64u * 13u);
}

TEST(DrawPattern, ReadsEachCellFromItsPatternRowAndChannel) {
    test_support::ModRecipe recipe{.patterns = 3};
    recipe.cells = {
        {.pattern = 2, .row = 0, .channel = 0, .bytes = {0x03, 0x58, 0x1C, 0x40}},
        {.pattern = 2, .row = 5, .channel = 3, .bytes = {0x00, 0x00, 0x0E, 0x01}},
        {.pattern = 2, .row = 63, .channel = 1, .bytes = {0x00, 0x00, 0x5F, 0x06}},
        {.pattern = 1, .row = 0, .channel = 0, .bytes = {0x00, 0x00, 0x0B, 0x02}},
    };
    // The empty braces take the default layout, with patterns from offset 1084 and four channels.
    const auto image = ImageOf(recipe, {});
    const auto channels = core::DrawPattern(*image, 2);
    EXPECT_EQ(Row(channels[0], 0), "C-301...C40");
    EXPECT_EQ(Row(channels[3], 5), "........E01");
    EXPECT_EQ(Row(channels[1], 63), "...05......");
    EXPECT_EQ(Row(channels[2], 0), "...........");
    EXPECT_EQ(Row(core::DrawPattern(*image, 1)[0], 0), "........B02");
}

TEST(DrawPattern, WideAndNarrowModulesShowTheirFirstFourChannels) {
    test_support::ModRecipe six{.mark = "6CHN", .channels = 6, .patterns = 2};
    // Channel 3 is found only if rows are stepped by six cells; the effect on channel 5 must not
    // turn up in the drawn text.
    six.cells = {{.pattern = 1, .row = 1, .channel = 3, .bytes = {0x00, 0x00, 0x0E, 0x01}},
                 {.pattern = 1, .row = 1, .channel = 5, .bytes = {0x00, 0x00, 0x0B, 0x02}}};
    const auto wide = core::DrawPattern(*ImageOf(six, {1084, 6}), 1);
    EXPECT_EQ(Row(wide[3], 1), "........E01");
    for (const auto& text : wide) EXPECT_EQ(text.find("B02"), std::string::npos);

    test_support::ModRecipe two{.mark = "2CHN", .channels = 2};
    two.cells = {{.pattern = 0, .row = 0, .channel = 1, .bytes = {0x00, 0x00, 0x0E, 0x01}}};
    const auto narrow = core::DrawPattern(*ImageOf(two, {1084, 2}), 0);
    EXPECT_EQ(Row(narrow[1], 0), "........E01");
    // A channel the module lacks is drawn as empty rows, not with cells of the next row.
    EXPECT_EQ(narrow[2], core::DrawPattern(test_support::EmptyImage(), 0)[2]);
}

TEST(DrawPattern, PatternsReachingPastTheImageReadAsEmpty) {
    auto image = std::make_unique<core::ModuleImage>();
    // With 0x11 everywhere, a cell read from the image shows a note, sample and effect and cannot
    // pass for an empty one.
    image->bytes.fill(0x11);
    const std::string empty = core::DrawPattern(test_support::EmptyImage(), 0)[0];
    EXPECT_NE(core::DrawPattern(*image, 509)[0], empty);  // ends 964 bytes before the end of the image
    EXPECT_EQ(core::DrawPattern(*image, 510)[0], empty);  // would end 60 bytes past it
    EXPECT_EQ(core::DrawPattern(*image, 255 * 300)[0], empty);
    // With 32 channels a pattern takes 64 * 32 * 4 = 8192 bytes, so pattern 255 starts far past
    // the image's 524288 bytes.
    image->layout = {1084, 32};
    EXPECT_EQ(core::DrawPattern(*image, 255)[0], empty);
}
