// A cartridge's Lua code running against the sound model: TIC-80's functions, its frame order,
// sync of banks, and the code's failures.
#include <gtest/gtest.h>

#include <string>

#include "core/sound/cart_machine.h"
#include "support/sound_bank.h"

namespace {

constexpr long kScratch = 0x15000;  // RAM no part of the sound uses

// Each snippet becomes the body of TIC() and leaves its answer in the byte at 0x15000, the one
// place the test looks.
TEST(CartMachine, PeekAndPokeWorkOnTicsRamInUnitsOfTheirBits) {
    // Addresses count in units of the access width, lowest bits first. 0xE4 is 11 10 01 00 in
    // binary, so 2-bit unit 3 of that byte is 3. In the poke1 and poke2 case, bit 1 adds 2 and the
    // 2-bit unit 2 adds 3 * 16, which makes 0x32. For the note, 440 is 0x1B8 and its low byte,
    // 0xB8, is what the register address yields.
    const struct { const char* name; const char* code; int expected; } cases[] = {
        {"poke4 sets the high nibble of an odd address", "poke4(0x15001*2+1,10) poke(0x15000,peek(0x15001))", 0xA0},
        {"peek4 reads the low nibble first", "poke(0x15001,0x5C) poke(0x15000,peek4(0x15001*2))", 0xC},
        {"peek with 2 bits", "poke(0x15001,0xE4) poke(0x15000,peek(0x15001*4+3,2))", 3},
        {"peek1", "poke(0x15001,0x80) poke(0x15000,peek1(0x15001*8+7))", 1},
        {"poke1 and poke2", "poke1(0x15000*8+1,1) poke2(0x15000*4+2,3)", 0x32},
        {"bank 0's track bytes are in RAM", "poke(0x15000,peek(0x13E64+48+2)+1)", 1},
        {"outside RAM a peek gives 0", "poke(0x15000,peek(0x18000)+peek(-1)+peek4(0x30000)+7)", 7},
        {"a poke keeps the low 8 bits", "poke(0x15000,0x1FF)", 0xFF},
        {"memcpy and memset", "memset(0x15001,9,2) memcpy(0x15000,0x15002,1)", 9},
        {"the sound registers after a note", "if t then poke(0x15000,peek(0xFF9C)) end music(0) t=1", 440 & 0xFF},
        {"the music state's row, playing", "if t then poke(0x15000,peek(0x13FFE)) end music(0,0,5) t=1", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::CartMachine machine(test_support::SquareCartWith(std::string("function TIC() ") + c.code + " end"));
        ASSERT_TRUE(machine.Frame());
        // The last two snippets set t in the first frame and read the sound state in the second,
        // once the music has been through a sound step.
        ASSERT_TRUE(machine.Frame());
        EXPECT_EQ(machine.Ram().At(kScratch), c.expected);
    }
}

// The volume is still 0 after the first frame, although BOOT() has already called music(). A
// change that ran the sound step after the code would make the note appear one frame early and
// break this order.
TEST(CartMachine, MusicStartedInAFramePlaysItsFirstRowAtTheNextFramesSoundStep) {
    core::CartMachine machine(test_support::SquareCartWith("function BOOT() music(0) end function TIC() end"));
    ASSERT_TRUE(machine.Frame());
    EXPECT_EQ(machine.Registers().Volume(0), 0);
    ASSERT_TRUE(machine.Frame());
    EXPECT_EQ(machine.Registers().Frequency(0), 440);
    EXPECT_EQ(machine.Registers().Volume(0), 15);
}

TEST(CartMachine, SyncCopiesABanksSoundOrMusicIntoRamOncePerSectionAFrame) {
    // The first argument picks the sections: 16 for patterns and tracks, 8 for SFX and waves, 0
    // for all. In the fourth case, the second sync(16, ...) is ignored because that section was
    // already copied in this frame, while section 8 still goes through, leaving tracks from bank 1
    // and waves from bank 2.
    const struct { const char* name; const char* code; int waveBank, trackBank; } cases[] = {
        {"16: patterns and tracks", "sync(16,1,false)", 0, 1},
        {"8: SFX and waves", "sync(8,2,false)", 2, 0},
        {"0: everything", "sync(0,3,false)", 3, 3},
        {"a section syncs once a frame", "sync(16,1,false) sync(16,2,false) sync(8,2,false)", 2, 1},
        {"and again the next frame", "if t then sync(16,2) else sync(16,1) end t=1", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Cartridge cart = test_support::SquareCartWith(std::string("function TIC() ") + c.code + " end");
        // Banks 1 to 3 get the marks 10, 20 and 30 in the first byte of their tracks and waves, so
        // the byte found in RAM tells which bank it came from. Bank 0 keeps the fixture's own
        // bytes.
        for (int b = 1; b < 4; ++b) {
            cart.banks[b].tracks[0][0] = static_cast<std::uint8_t>(b * 10);
            cart.banks[b].waves[0][0] = static_cast<std::uint8_t>(b * 10);
        }
        core::CartMachine machine(cart);
        ASSERT_TRUE(machine.Frame());
        // The last case needs this frame: it takes bank 1 in the first and bank 2 in the second.
        // The other cases repeat the same copies and end up with the same bytes.
        ASSERT_TRUE(machine.Frame());
        EXPECT_EQ(machine.Ram().At(core::tic_ram::kTracks), cart.banks[static_cast<std::size_t>(c.trackBank)].tracks[0][0]);
        EXPECT_EQ(machine.Ram().At(core::tic_ram::kWaveforms), cart.banks[static_cast<std::size_t>(c.waveBank)].waves[0][0]);
    }
}

TEST(CartMachine, SyncToTheCartKeepsRamForALaterSyncBack) {
    // The first frame stores 77 in bank 5 through sync with true, then overwrites RAM with 1. The
    // second frame copies the bank back. This takes two frames because a section syncs once in
    // each; the global t tells them apart, as Lua globals last from frame to frame.
    core::CartMachine machine(test_support::SquareCartWith("function TIC() if t then sync(16,5) else poke(0x13E64,77) sync(16,5,true) poke(0x13E64,1) end t=1 end"));
    ASSERT_TRUE(machine.Frame());
    EXPECT_EQ(machine.Ram().At(core::tic_ram::kTracks), 1);
    ASSERT_TRUE(machine.Frame());
    EXPECT_EQ(machine.Ram().At(core::tic_ram::kTracks), 77);
}

TEST(CartMachine, TheCodesFailuresStopItWithTheirText) {
    // The column says holds a part of the message, not the whole. The numbers after "cart:" are
    // lines of the code, so the call to nope() on the second line reports 2. The coroutine case
    // puts the loop outside the main Lua thread, and coroutine.wrap passes the error on to TIC().
    // In the memory case the string doubles on each pass and would reach 1 GiB after 30, long
    // before a limit on running time would matter.
    const struct { const char* name; const char* code; const char* says; } cases[] = {
        {"a syntax error", "function TIC( end", "the code: cart:1:"},
        {"an error at load", "error('no way')", "the code: cart:1: no way"},
        {"an error in TIC()", "function TIC()\n nope()\nend", "TIC(): cart:2: attempt to call a nil value (global 'nope')"},
        {"an error in BOOT()", "function BOOT() error('boot') end function TIC() end", "BOOT(): cart:1: boot"},
        {"no TIC()", "x=1", "TIC(): the code has no function TIC()"},
        {"no code", "", "the cartridge has no code"},
        {"another language", "-- script: js\nfunction TIC() {}", "the cartridge's code is in js"},
        {"a bad sync bank", "function TIC() sync(16,8) end", "invalid bank"},
        {"a bad music track", "function TIC() music(8) end", "invalid music track index"},
        {"no files", "function TIC() dofile('x') end", "unknown method: \"dofile\""},
        {"no io library", "function TIC() io.open('x') end", "attempt to index a nil value (global 'io')"},
        {"no os library", "function TIC() os.exit() end", "attempt to index a nil value (global 'os')"},
        {"an endless loop in TIC()", "function TIC() while true do end end", "endless loop"},
        {"an endless loop at load", "repeat until false", "endless loop"},
        {"an endless loop in a coroutine", "function TIC() coroutine.wrap(function() while true do end end)() end", "endless loop"},
        {"too much memory", "function TIC() local s = 'x' while true do s = s .. s end end", "memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::CartMachine machine(test_support::SquareCartWith(c.code));
        bool ran = true;
        // Load errors also come out through Frame(), not through the constructor. The loop leaves
        // at the first frame that fails, with three as the limit.
        for (int f = 0; f < 3 && ran; ++f) ran = machine.Frame();
        EXPECT_FALSE(ran);
        // Must hold before the message is read, since Failed() is dereferenced below.
        ASSERT_TRUE(machine.Failed());
        EXPECT_NE(machine.Failed()->message.find(c.says), std::string::npos) << machine.Failed()->message;
        // A failure is final: a further frame is refused and does not start the code again.
        EXPECT_FALSE(machine.Frame());
    }
}

TEST(CartMachine, StubsOfTheScreenAndInputLetAPlayersTicRun) {
    // Nothing here may count as pressed, or the snippet raises an error. exit() has to return as
    // well, because the lines after it still run. The last line adds the old value that pmem(0, 5)
    // gives, 0, to the 5 it has just stored.
    core::CartMachine machine(test_support::SquareCartWith(R"(function TIC()
 cls(0) print("x",1,2,3) spr(1,2,3) map() rect(1,2,3,4,5) rectb(1,2,3,4,5) line(1,2,3,4,5)
 circ(1,2,3,4) circb(1,2,3,4) pix(1,2,3) trace("x") clip() exit()
 local x,y,l,m,r = mouse()
 if btn(0) or btnp(4) or key(1) or keyp(2) or l then error("pressed") end
 if time() < 0 or tstamp() < 0 then error("time") end
 poke(0x15000, pmem(0, 5) + pmem(0))
end)"));
    // The message after << is evaluated on failure alone, so Failed() is not dereferenced when the
    // frame succeeds.
    ASSERT_TRUE(machine.Frame()) << machine.Failed()->message;
    // Read after the first frame, since in the second pmem(0, 5) gives back the stored 5 and the
    // sum becomes 10.
    EXPECT_EQ(machine.Ram().At(kScratch), 5);
    EXPECT_TRUE(machine.Frame());
}

TEST(CartMachine, SfxFromTheCodeSoundsOnItsChannel) {
    // The note can be a name or a number. Number 48 lies nine semitones below A-5, and 440 *
    // 2^(-9/12) is 261.6, rounded to 262. The guard on t starts the two effects once, and the
    // second frame's sound step brings them into the registers.
    core::CartMachine machine(test_support::SquareCartWith("function TIC() if not t then sfx(0,'A-5',-1,3) sfx(0,48,-1,2,7) end t=1 end"));
    ASSERT_TRUE(machine.Frame());
    ASSERT_TRUE(machine.Frame());
    EXPECT_EQ(machine.Registers().Frequency(3), 440);
    EXPECT_EQ(machine.Registers().Frequency(2), 262);
    EXPECT_EQ(machine.Registers().StereoVolume(2, false), 7);
}

}  // namespace
