/*
 * Writes small cartridges in two forms, the binary chunk file and the text cartridge, and compares
 * them with bytes and lines worked out by hand. TinyCart and BankedCart supply the data, and the
 * binary form is also read back and compared with the cartridge it came from. Both forms leave out
 * empty parts, but they shorten differently: a binary chunk loses its trailing zeros, while a text
 * item keeps its full length.
 */
#include "core/cart/tic_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/cart/text_cart.h"

namespace {

using core::Bytes;

// A small cartridge with one item in each part.
core::Cartridge TinyCart() {
    core::Cartridge cart;
    cart.palette[0] = 0x1a;
    cart.palette[47] = 0x57;
    cart.banks[0].waves[0] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
    cart.banks[0].sfx[1][0] = 0x0f;
    // The last byte set in the slot decides where the SFX chunk ends.
    cart.banks[0].sfx[1][60] = 0x04;
    const auto row = core::PackTicRow({.note = 4, .param1 = 0xF, .param2 = 0xF, .command = 1, .sfx = 1, .octave = 4});
    std::copy(row.begin(), row.end(), cart.banks[0].patterns[0].begin());
    core::SetFramePatternId(cart.banks[0].tracks[0], 0, 0, 1);
    // The tempo is stored as its distance from 150: -25 wraps to 231, which is 0xE7.
    cart.banks[0].tracks[0][core::kTrackTempoByte] = static_cast<std::uint8_t>(125 - 150);
    cart.code = "-- x\n";
    return cart;
}

void Append(Bytes& bytes, std::initializer_list<std::uint8_t> more) { bytes.insert(bytes.end(), more); }

TEST(TicFile, WritesTheChunksTicEightySavesByteForByte) {
    Bytes expected;
    // A chunk starts with four bytes: type and bank, the size with its low byte first, and a zero.
    Append(expected, {12, 48, 0, 0, 0x1a});  // palette: 48 bytes
    // Bytes 1 to 46 are zero, but they must be written because byte 47 after them is not.
    expected.resize(expected.size() + 46, 0);
    Append(expected, {0x57});
    Append(expected, {10, 16, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0xef, 0xcd, 0xab, 0x89, 0x67,
                      0x45, 0x23, 0x01});  // waveforms: wave 0 only, the zero waves after it dropped
    // The zero slot 0 stays, since an item's number follows from its place in the chunk.
    Append(expected, {9, 66 + 61, 0, 0});   // SFX: slot 0 empty, slot 1 up to its byte 60
    expected.resize(expected.size() + 66, 0);
    Append(expected, {0x0f});
    expected.resize(expected.size() + 59, 0);
    Append(expected, {0x04});
    // Patterns: one row, C (4) with M (1) FF, SFX 1, octave 4: note | X << 4, Y | command << 4, sfx | octave << 5.
    Append(expected, {15, 3, 0, 0, 0xF4, 0x1F, 0x81});
    Append(expected, {14, 49, 0, 0, 0x01, 0x00, 0x00});  // tracks: frame 0 channel 0 is pattern 1
    // 3 + 45 bytes come before the tempo, which makes it byte 48 and the chunk 49 bytes long.
    expected.resize(expected.size() + 45, 0);
    Append(expected, {0xE7});  // tempo 125 as 125 - 150; rows and speed bytes are zero and dropped
    Append(expected, {5, 5, 0, 0, '-', '-', ' ', 'x', '\n'});

    EXPECT_EQ(core::WriteTicFile(TinyCart()), expected);
}

TEST(TicFile, ReadsBackWhatItWrites) {
    const core::Cartridge cart = TinyCart();
    const core::TicReading reading = core::ReadTicFile(core::WriteTicFile(cart));
    EXPECT_FALSE(reading.failure);
    // This holds only if the reader leaves the dropped trailing zeros as zeros in the cartridge.
    EXPECT_EQ(reading.cart, cart);
}

// Bank 0's parts as TinyCart has them, and one item of each part in banks 1 and 7.
core::Cartridge BankedCart() {
    core::Cartridge cart = TinyCart();
    for (const int bank : {1, 7}) {
        // The bank's own number is the data, so a part read into the wrong bank shows in the
        // comparison.
        cart.banks[bank].waves[2][0] = static_cast<std::uint8_t>(bank);
        cart.banks[bank].sfx[3][1] = static_cast<std::uint8_t>(bank);
        cart.banks[bank].patterns[4][2] = static_cast<std::uint8_t>(bank);
        cart.banks[bank].tracks[5][3] = static_cast<std::uint8_t>(bank);
    }
    return cart;
}

TEST(TicFile, WritesEachBanksPartsWithTheBankInTheTypeByteAndReadsThemBack) {
    const core::Cartridge cart = BankedCart();
    const core::TicReading reading = core::ReadTicFile(core::WriteTicFile(cart));
    ASSERT_FALSE(reading.failure);
    EXPECT_EQ(reading.cart, cart);
    std::vector<std::pair<int, int>> chunks;  // type, bank
    for (const auto& chunk : reading.chunks) chunks.push_back({chunk.type, chunk.bank});
    // The palette comes first and the code last; in between, the parts are grouped by bank.
    EXPECT_EQ(chunks, (std::vector<std::pair<int, int>>{{12, 0}, {10, 0}, {9, 0}, {15, 0}, {14, 0}, {10, 1}, {9, 1}, {15, 1},
                                                        {14, 1}, {10, 7}, {9, 7}, {15, 7}, {14, 7}, {5, 0}}));
    // Bank 1's waveforms chunk: type 10 | 1 << 5, up to wave 2's first byte.
    const Bytes file = core::WriteTicFile(cart);
    // Wave 2 starts after two waves of 16 bytes, so its first byte makes the size 33.
    const Bytes bankOneWaves{10 | 1 << 5, 2 * 16 + 1, 0, 0};
    EXPECT_NE(std::search(file.begin(), file.end(), bankOneWaves.begin(), bankOneWaves.end()), file.end());
}

TEST(TicFile, CodeOverSixtyFourKilobytesSpansBanksHighestFirst) {
    core::Cartridge cart;
    cart.code = std::string(65536, 'a') + std::string(10, 'b');
    const Bytes file = core::WriteTicFile(cart);
    const core::TicReading reading = core::ReadTicFile(file);
    // Exactly two chunks: the palette and the other parts are zero and leave no chunk behind.
    ASSERT_EQ(reading.chunks.size(), 2u);
    // The first 64 KiB go to bank 1 with a size field of 0, the rest to bank 0.
    EXPECT_EQ(reading.chunks[0].type, 5);
    EXPECT_EQ(reading.chunks[0].bank, 1);
    // 65536 does not fit the 16-bit size field. The reader has to take this 0 as a full 64 KiB, or
    // it would look for the next header inside the code.
    EXPECT_EQ(reading.chunks[0].size, 0);
    EXPECT_EQ(reading.chunks[1].bank, 0);
    EXPECT_EQ(reading.chunks[1].size, 10);
    EXPECT_EQ(reading.cart.code, cart.code);
}

TEST(TicFile, AnEmptyCartridgeIsAnEmptyFile) { EXPECT_TRUE(core::WriteTicFile({}).empty()); }

TEST(TicFile, AChunkRunningPastTheEndStopsTheReading) {
    Bytes file = core::WriteTicFile(TinyCart());
    file.resize(file.size() - 2);  // into the code chunk
    const core::TicReading reading = core::ReadTicFile(file);
    ASSERT_TRUE(reading.failure);
    EXPECT_EQ(reading.cart.banks[0].tracks, TinyCart().banks[0].tracks);  // the chunks before it are read
    // Three of the five code bytes are still in the file, but a chunk that is cut short is not
    // taken in part.
    EXPECT_TRUE(reading.cart.code.empty());

    // One byte short of a whole header, which must also be reported.
    const Bytes header = {5, 4, 0};
    EXPECT_TRUE(core::ReadTicFile(header).failure);
}

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // Text after the last line end is not returned, so a text without a line end gives no lines.
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST(TextCart, WritesTheCodeThenOneSectionPerPartWithItemsOfExactLength) {
    core::Cartridge cart = TinyCart();
    // These are the last bytes of the last slot and of the last pattern, so an item cut short or a
    // missed final item would show.
    cart.banks[0].sfx[63][65] = 0x30;
    cart.banks[0].patterns[59][191] = 0x01;
    const auto lines = Lines(core::WriteTextCart(cart));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "-- x");
    EXPECT_EQ(lines[1], "");

    // The 7 characters are the "-- 000:" before the digits, and a byte takes two digits: 66 bytes
    // of SFX give 132. Except in the palette the low digit comes first, so the row bytes F4 1F 81
    // read 4ff118.
    const struct {
        const char* line;
        std::size_t length;
    } items[] = {
        {"-- 000:0123456789abcdeffedcba9876543210", 7 + 32},
        {"-- 001:f0", 7 + 132},
        {"-- 063:", 7 + 132},
        {"-- 000:4ff118", 7 + 384},
        {"-- 059:", 7 + 384},
        {"-- 000:100000", 7 + 102},
        {"-- 000:1a", 7 + 96},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.line);
        // Several sections have an item 000, so the line is found by its first digits as well as
        // its number.
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.rfind(item.line, 0) == 0; });
        ASSERT_NE(found, lines.end());
        EXPECT_EQ(found->size(), item.length);
    }
    // Sections in TIC-80's own order, each closed, and no line of the code starts a section.
    std::vector<std::string> tags;
    // Closing tags also begin with "-- <", so this collects both kinds.
    for (const auto& line : lines)
        if (line.rfind("-- <", 0) == 0) tags.push_back(line);
    EXPECT_EQ(tags, (std::vector<std::string>{"-- <WAVES>", "-- </WAVES>", "-- <SFX>", "-- </SFX>", "-- <PATTERNS>",
                                              "-- </PATTERNS>", "-- <TRACKS>", "-- </TRACKS>", "-- <PALETTE>",
                                              "-- </PALETTE>"}));
    // The text ends with a blank line after the last section.
    EXPECT_EQ(lines.back(), "");
}

TEST(TextCart, NamesALaterBanksSectionsWithTheirNumberInTicEightysOrder) {
    const auto lines = Lines(core::WriteTextCart(BankedCart()));
    std::vector<std::string> tags;
    for (const auto& line : lines)
        if (line.rfind("-- <", 0) == 0 && line.rfind("-- </", 0) != 0) tags.push_back(line);
    // Sections are grouped by part and then by bank, whereas the binary file goes bank by bank.
    EXPECT_EQ(tags, (std::vector<std::string>{"-- <WAVES>", "-- <WAVES1>", "-- <WAVES7>", "-- <SFX>", "-- <SFX1>", "-- <SFX7>",
                                              "-- <PATTERNS>", "-- <PATTERNS1>", "-- <PATTERNS7>", "-- <TRACKS>",
                                              "-- <TRACKS1>", "-- <TRACKS7>", "-- <PALETTE>"}));
    const auto at = std::find(lines.begin(), lines.end(), "-- <SFX7>");
    ASSERT_NE(at, lines.end());
    // Byte 0 is 00 and byte 1 is 07, written low digit first as 70; 128 zeros fill up the 132
    // digits.
    EXPECT_EQ(*(at + 1), "-- 003:0070" + std::string(128, '0'));
    // The closing tag follows at once, so the empty slots have no line.
    EXPECT_EQ(*(at + 2), "-- </SFX7>");
}

TEST(TextCart, PaletteDigitsKeepTheirOrderAndEmptyPartsHaveNoSection) {
    core::Cartridge cart;
    cart.palette[0] = 0x1a;
    cart.code = "x";
    // Code without a line end gets one before the blank line. The palette's 48 bytes are 96
    // digits, 94 of them after 1a.
    EXPECT_EQ(core::WriteTextCart(cart), "x\n\n-- <PALETTE>\n-- 000:1a" + std::string(94, '0') + "\n-- </PALETTE>\n\n");
}

}  // namespace
