/*
 * Checks core::ReadTextCart from three sides: a round trip through core::WriteTextCart, a literal
 * text in TIC-80's layout, and malformed texts. The round trip can't show a mistake that writer
 * and reader share, such as both swapping nibbles; the literal text pins the byte order
 * independently. BusyCart supplies the data for the round trip and SameParts compares the result,
 * while the malformed texts are judged by their exact failure message.
 */
#include "core/cart/text_cart_reader.h"

#include <gtest/gtest.h>

#include "core/cart/text_cart.h"

namespace {

// Leaves the code out, so a caller has to compare that itself. Banks that were never filled are
// compared too, which catches data landing in the wrong bank.
bool SameParts(const core::Cartridge& a, const core::Cartridge& b) {
    for (int bank = 0; bank < core::kCartBanks; ++bank) {
        const core::CartBank& x = a.banks[static_cast<std::size_t>(bank)];
        const core::CartBank& y = b.banks[static_cast<std::size_t>(bank)];
        if (x.waves != y.waves || x.sfx != y.sfx || x.patterns != y.patterns || x.tracks != y.tracks) return false;
    }
    return a.palette == b.palette;
}

// Every byte of every part differs from its neighbours, so a nibble swapped, an item in the wrong
// slot or a bank read into another shows.
core::Cartridge BusyCart() {
    core::Cartridge cart;
    cart.code = "-- script: lua\nfunction TIC() end\n";
    unsigned value = 1;
    // `value` is captured by reference, so the sequence runs on from one table and bank to the
    // next instead of restarting with the same bytes. Its start is fixed, so each run tests the
    // same cart. The shift keeps bits 16 to 23, because the lowest bits of such a generator repeat
    // after very few steps.
    const auto fill = [&](auto& table) {
        for (auto& item : table)
            for (auto& byte : item) byte = static_cast<std::uint8_t>((value = value * 1103515245u + 12345u) >> 16);
    };
    for (int bank : {0, 3, 7}) {
        core::CartBank& into = cart.banks[static_cast<std::size_t>(bank)];
        fill(into.waves);
        fill(into.sfx);
        fill(into.patterns);
        fill(into.tracks);
    }
    for (auto& byte : cart.palette) byte = static_cast<std::uint8_t>((value = value * 1103515245u + 12345u) >> 16);
    cart.banks[0].sfx[5].fill(0);  // an item left out of its section
    return cart;
}

TEST(TextCartReader, ReadsWhatTheWriterWritesWithCarriageReturnsOrWithout) {
    const core::Cartridge cart = BusyCart();
    std::string text = core::WriteTextCart(cart);
    std::string crlf;
    // The expected code keeps its plain \n for both forms, so the reader has to drop the \r inside
    // the code as well as in the sections.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string* form : {&text, &crlf}) {
        const core::TextCartReading reading = core::ReadTextCart(*form);
        ASSERT_FALSE(reading.failure) << reading.failure->message;
        EXPECT_EQ(reading.cart.code, cart.code);
        EXPECT_TRUE(SameParts(reading.cart, cart));
    }
}

// As TIC-80 saves a project: the code's own line end, then the sections, with parts the sound
// does not use and the overlay's palette row.
TEST(TextCartReader, ReadsACartAsTicEightySavesIt) {
    const std::string text =
        "-- title: x\nfunction TIC() end\n"
        "-- <TILES>\n-- 001:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n-- </TILES>\n\n"
        "-- <WAVES>\n-- 000:00000000ffffffff00000000ffffffff\n-- 002:0123456789abcdeffedcba9876543210\n-- </WAVES>\n\n"
        "-- <TRACKS1>\n-- 007:100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000ce0000\n-- </TRACKS1>\n\n"
        "-- <PALETTE>\n-- 000:1a1c2c5d275db13e53ef7d57ffcd75a7f07038b76425717929366f3b5dc941a6f673eff7f4f4f494b0c2566c86333c57\n"
        "-- 001:000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000\n-- </PALETTE>\n\n";
    const core::TextCartReading reading = core::ReadTextCart(text);
    ASSERT_FALSE(reading.failure) << reading.failure->message;
    // The line end just before the first section is not part of the code.
    EXPECT_EQ(reading.cart.code, "-- title: x\nfunction TIC() end");
    // Byte n is digits 2n and 2n + 1, so byte 4 is the first "ff" after eight zeros.
    EXPECT_EQ(reading.cart.banks[0].waves[0][4], 0xff);
    // Row 002 follows row 000 directly, so the slot comes from the row's number, not its position.
    EXPECT_EQ(reading.cart.banks[0].waves[2][0], 0x10);  // "01": low nibble first
    EXPECT_EQ(reading.cart.banks[0].waves[2][15], 0x01);
    EXPECT_EQ(reading.cart.banks[1].tracks[7][0], 0x01);
    EXPECT_EQ(reading.cart.banks[1].tracks[7][48], 0xec);
    // Row 007 stood in TRACKS1, so bank 0 must stay untouched.
    EXPECT_EQ(reading.cart.banks[0].tracks[7][0], 0x00);
    // Still the first row's colour: the zeros of row 001 must not overwrite it.
    EXPECT_EQ(reading.cart.palette[0], 0x1a);  // high nibble first
    EXPECT_EQ(reading.cart.palette[47], 0x57);
}

TEST(TextCartReader, RefusesTextsItCannotReadWithTheLine) {
    const std::string wave = "-- 000:00000000ffffffff00000000ffffffff\n";
    // Lines count from 1 and include the code and blank lines. Number 16 is the first one refused,
    // as 16 waves run from 0 to 15. An unclosed section is reported at its opening line.
    const struct { const char* name; std::string text; std::string failure; } cases[] = {
        {"no code", "-- <WAVES>\n" + wave + "-- </WAVES>\n", "the text cartridge has no code"},
        {"empty", "", "the text cartridge has no code"},
        {"a short row", "x=1\n-- <WAVES>\n-- 000:00ff\n-- </WAVES>\n", "line 3: a row of <WAVES> has 4 hexadecimal digits, not 32"},
        {"a row past the items", "x=1\n-- <WAVES>\n-- 016:00000000ffffffff00000000ffffffff\n-- </WAVES>\n",
         "line 3: a row of <WAVES> is numbered 16, past its 16 items"},
        {"not a digit", "x=1\n-- <SFX1>\n" + wave + "-- </SFX1>\n-- <WAVES>\n-- 000:00000000ffffffff00000000fffffffg\n-- </WAVES>\n",
         "line 6: a row of <WAVES> holds a character that is not a hexadecimal digit"},
        {"not a row", "x=1\n-- <WAVES>\nwave=1\n-- </WAVES>\n", "line 3: a row of <WAVES> does not start with \"-- NNN:\""},
        {"never closed", "x=1\n\n-- <PATTERNS>\n", "line 3: <PATTERNS> is never closed by \"-- </PATTERNS>\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::TextCartReading reading = core::ReadTextCart(c.text);
        // Stops the test here, since the next line dereferences the failure.
        ASSERT_TRUE(reading.failure);
        EXPECT_EQ(reading.failure->message, c.failure);
    }
}

}  // namespace
