/*
 * Runs the Lua code of a TIC-80 cartridge one frame at a time, so that its music() and sfx() calls
 * and its writes to memory drive the sound. The constructor copies bank 0 into the RAM, the first
 * Frame() builds the Lua state and runs the code's main body, and a Frame() without a failure
 * calls TIC(), then reads back the position and the sound registers. CartApi's functions work on
 * the machine's RAM and sound. Call() runs each step under an instruction and time limit, and the
 * first failure ends the run.
 */
#include "core/sound/cart_machine.h"

#include <lua.hpp>

#include "core/sound/lua_patterns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <time.h>
#include <string>
#include <string_view>

namespace core {

namespace {

constexpr std::size_t kMemoryLimit = 128u << 20;
constexpr int kHookEvery = 1000;  // instructions between two looks at the budget

// With a hook at each 1,000 instructions, Guard looks at the clock once in 8,000.
constexpr int kHooksPerClock = 8;  // reading the clock costs as much as a few hundred instructions

// The processor time the calling thread has used: a busy machine that leaves the thread waiting
// does not count against the code.
std::chrono::nanoseconds ThreadTime() {
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#else
    return std::chrono::steady_clock::now().time_since_epoch();
#endif
}

// Frame() stores the machine's address in the state's extra space before any function here can
// run. Lua copies that space into each new coroutine, so calls made from one find the same
// machine.
CartMachine& MachineOf(lua_State* lua) { return **static_cast<CartMachine**>(lua_getextraspace(lua)); }

// A Lua number as TIC-80 takes it: a 32-bit integer, cut toward zero.
int Number(lua_State* lua, int index) {
    // A missing argument, or one that is no number, reads as 0. NaN is caught first because clamp
    // would let it through, and the clamp precedes the cast because a double outside int's range
    // has no defined conversion: 1e10 gives 2147483647, -2.7 gives -2.
    const double value = lua_tonumber(lua, index);
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The language the code's `-- script:` tag names, or empty.
std::string_view ScriptTag(std::string_view code) {
    // The tag counts only at the very start of a line, and the first one found decides, even when
    // nothing follows it. "-- script:  moon" gives "moon"; the view returned points into code.
    constexpr std::string_view kTag = "-- script:";
    for (std::size_t at = 0; at < code.size();) {
        const std::size_t end = std::min(code.find('\n', at), code.size());
        std::string_view line = code.substr(at, end - at);
        if (line.substr(0, kTag.size()) == kTag) {
            line.remove_prefix(kTag.size());
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string_view::npos) return {};
            line.remove_prefix(first);
            return line.substr(0, line.find_first_of(" \t\r"));
        }
        at = end + 1;
    }
    return {};
}

}  // namespace

// The TIC-80 functions the cart's code can call. Nothing here owns an object with a destructor
// where luaL_error may jump out.
struct CartApi {
    static int Peek(lua_State* lua) {
        const int top = lua_gettop(lua);
        if (top < 1) return luaL_error(lua, "invalid parameters, peek(addr,bits)");
        // The width argument counts only when there are exactly two arguments; otherwise 8 bits
        // are read.
        lua_pushinteger(lua, MachineOf(lua).m_ram->Peek(Number(lua, 1), top == 2 ? Number(lua, 2) : 8));
        return 1;
    }
    static int Poke(lua_State* lua) {
        const int top = lua_gettop(lua);
        if (top < 2) return luaL_error(lua, "invalid parameters, poke(addr,val,bits)");
        MachineOf(lua).m_ram->Poke(Number(lua, 1), static_cast<std::uint8_t>(Number(lua, 2)), top == 3 ? Number(lua, 3) : 8);
        return 0;
    }
    template <int kBits>
    static int PeekBits(lua_State* lua) {
        if (lua_gettop(lua) != 1) return luaL_error(lua, "invalid parameters, peek%d(addr)", kBits);
        lua_pushinteger(lua, MachineOf(lua).m_ram->Peek(Number(lua, 1), kBits));
        return 1;
    }
    template <int kBits>
    static int PokeBits(lua_State* lua) {
        if (lua_gettop(lua) != 2) return luaL_error(lua, "invalid parameters, poke%d(addr,val)", kBits);
        MachineOf(lua).m_ram->Poke(Number(lua, 1), static_cast<std::uint8_t>(Number(lua, 2)), kBits);
        return 0;
    }
    static int Memcpy(lua_State* lua) {
        if (lua_gettop(lua) != 3) return luaL_error(lua, "invalid params, memcpy(dest,src,size)");
        const int dest = Number(lua, 1), src = Number(lua, 2), size = Number(lua, 3);
        // The highest address from which size bytes still end within the RAM. A range that does
        // not fit copies nothing and raises no error; memmove is used because the two ranges may
        // overlap.
        const long bound = kTicRamBytes - static_cast<long>(size);
        if (size >= 0 && size <= kTicRamBytes && dest >= 0 && src >= 0 && dest <= bound && src <= bound) {
            auto& bytes = MachineOf(lua).m_ram->bytes;
            std::memmove(&bytes[dest], &bytes[src], static_cast<std::size_t>(size));
        }
        return 0;
    }
    static int Memset(lua_State* lua) {
        if (lua_gettop(lua) != 3) return luaL_error(lua, "invalid params, memset(dest,val,size)");
        const int dest = Number(lua, 1), size = Number(lua, 3);
        const auto value = static_cast<std::uint8_t>(Number(lua, 2));
        if (size >= 0 && size <= kTicRamBytes && dest >= 0 && dest <= kTicRamBytes - static_cast<long>(size))
            std::memset(&MachineOf(lua).m_ram->bytes[dest], value, static_cast<std::size_t>(size));
        return 0;
    }
    static int Music(lua_State* lua) {
        const int top = lua_gettop(lua);
        TicSound& sound = MachineOf(lua).m_sound;
        if (top == 0) {
            sound.Music(-1, 0, 0, false, false, -1, -1);
            return 0;
        }
        const int track = Number(lua, 1);
        // Tested before the stop below, so a bad index leaves the current music as it was.
        if (track > kCartTracks - 1) return luaL_error(lua, "invalid music track index");
        sound.Music(-1, 0, 0, false, false, -1, -1);
        // What counts is the number of arguments: a missing one takes its default (-1, or true for
        // the fourth and false for the fifth), while an explicit nil becomes 0 or false.
        sound.Music(track, top >= 2 ? Number(lua, 2) : -1, top >= 3 ? Number(lua, 3) : -1, top >= 4 ? lua_toboolean(lua, 4) : true,
                    top >= 5 && lua_toboolean(lua, 5), top >= 6 ? Number(lua, 6) : -1, top >= 7 ? Number(lua, 7) : -1);
        return 0;
    }
    static int Sfx(lua_State* lua) {
        const int top = lua_gettop(lua);
        if (top < 1) return luaL_error(lua, "invalid sfx params");
        CartMachine& machine = MachineOf(lua);
        const int index = Number(lua, 1);
        if (index >= kCartSfx) return luaL_error(lua, "unknown sfx index");
        int note = -1, octave = -1, duration = -1, channel = 0, speed = 8;
        int volumes[2] = {15, 15};
        if (index >= 0) {
            const long effect = tic_ram::kSfx + static_cast<long>(index) * kSfxBytes;
            const int flags = machine.m_ram->At(effect + kSfxFlagsByte);
            note = machine.m_ram->At(effect + kSfxNoteByte) & 0xF;
            octave = flags & 0x7;
            // Bits 4 to 6 hold a signed speed from -4 to 3. Flags 0x74 give octave 4 and speed 7 -
            // 8 = -1; flags 0x34 give speed 3.
            speed = (flags & 0x40) ? ((flags >> 4) & 0x7) - 8 : (flags >> 4) & 0x7;
        }
        if (top >= 2) {
            if (lua_isinteger(lua, 2)) {
                // An integer counts semitones from octave 0: 40 gives note 4, octave 3.
                const int id = Number(lua, 2);
                note = id % 12;
                octave = id / 12;
            } else if (lua_isstring(lua, 2)) {
                const char* name = lua_tostring(lua, 2);
                static const char* const kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
                if (std::strlen(name) != 3) return luaL_error(lua, "invalid note, should be like C#4");
                // "C#4" gives note 1 and octave 3, as octaves count from 0 here. Three characters
                // that begin with no known name leave the note and octave as they were.
                for (int i = 0; i < 12; ++i)
                    if (std::memcmp(kNames[i], name, 2) == 0) {
                        note = i;
                        octave = name[2] - '1';
                        break;
                    }
            }
            if (top >= 3) duration = Number(lua, 3);
            if (top >= 4) channel = Number(lua, 4);
            if (top >= 5) {
                if (lua_istable(lua, 5)) {
                    // TIC-80 takes the type code of each table entry as its volume (3 for a number).
                    for (int i = 0; i < 2; ++i) {
                        volumes[i] = lua_rawgeti(lua, 5, i + 1);
                        lua_pop(lua, 1);
                    }
                } else {
                    volumes[0] = volumes[1] = Number(lua, 5);
                }
            }
            if (top >= 6) speed = Number(lua, 6);
        }
        if (channel < 0 || channel >= kTicChannels) return luaL_error(lua, "unknown channel");
        // Volumes keep their low four bits: 16 becomes 0 and -1 becomes 15.
        machine.m_sound.Sfx(index, note, octave, duration, channel, volumes[0] & 0xF, volumes[1] & 0xF, speed);
        return 0;
    }
    static int Sync(lua_State* lua) {
        const int top = lua_gettop(lua);
        const int mask = top >= 1 ? Number(lua, 1) : 0;
        const int bank = top >= 2 ? Number(lua, 2) : 0;
        const bool toCart = top >= 3 && lua_toboolean(lua, 3);
        // CartMachine::Sync indexes the banks with this number and relies on this test.
        if (bank < 0 || bank >= kCartBanks) return luaL_error(lua, "sync() error, invalid bank");
        MachineOf(lua).Sync(mask, bank, toCart);
        return 0;
    }
    static int Pmem(lua_State* lua) {
        const int top = lua_gettop(lua);
        if (top < 1) return luaL_error(lua, "invalid params, pmem(index val)");
        const int index = Number(lua, 1);
        if (index < 0 || index >= 256) return luaL_error(lua, "invalid persistent tic index");
        auto* slot = &MachineOf(lua).m_ram->bytes[tic_ram::kPersistent + index * 4];
        std::uint32_t old = 0;
        std::memcpy(&old, slot, 4);
        if (top >= 2) {
            const double number = lua_tonumber(lua, 2);
            // Going through long long makes negatives wrap: -1 is stored as 4294967295. A double
            // of -1 or less has no defined cast straight to an unsigned type, and the clamp keeps
            // the number within long long.
            const auto value = static_cast<std::uint32_t>(std::isnan(number) ? 0 : static_cast<long long>(std::clamp(number, -9.2e18, 9.2e18)));
            std::memcpy(slot, &value, 4);
        }
        lua_pushinteger(lua, old);
        return 1;
    }
    static int Time(lua_State* lua) {
        // Time is counted in finished frames, not read from a clock, so it stands still while
        // TIC() runs.
        lua_pushnumber(lua, static_cast<double>(MachineOf(lua).m_frames) * 1000.0 / kTicksPerSecond);
        return 1;
    }
    static int Tstamp(lua_State* lua) {
        lua_pushinteger(lua, static_cast<lua_Integer>(std::time(nullptr)));
        return 1;
    }
    static int Width(lua_State* lua) {  // print() and font(): the text's width at 6 pixels a letter
        std::size_t length = 0;
        if (lua_gettop(lua) >= 1) luaL_tolstring(lua, 1, &length);
        lua_pushinteger(lua, static_cast<lua_Integer>(length) * 6);
        return 1;
    }
    static int Mouse(lua_State* lua) {
        for (int i = 0; i < 2; ++i) lua_pushinteger(lua, 0);
        for (int i = 0; i < 3; ++i) lua_pushboolean(lua, 0);
        for (int i = 0; i < 2; ++i) lua_pushinteger(lua, 0);
        return 7;
    }
    static int False(lua_State* lua) {
        lua_pushboolean(lua, 0);
        return 1;
    }
    static int Zero(lua_State* lua) {
        lua_pushinteger(lua, 0);
        return 1;
    }
    static int Nothing(lua_State*) { return 0; }
    static int NoFiles(lua_State* lua) { return luaL_error(lua, "unknown method: \"%s\"", lua_tostring(lua, lua_upvalueindex(1))); }

    // Code that catches this error with pcall gains little: m_budget stays below zero until the
    // next Call(), so the next hook raises it again.
    static void Hook(lua_State* lua, lua_Debug*) {
        CartMachine& machine = MachineOf(lua);
        machine.m_budget -= kHookEvery;
        if (machine.m_budget < 0)
            luaL_error(lua, "the code ran %d instructions without returning, and was stopped (an endless loop?)",
                       static_cast<int>(kInstructionBudget));
        if (++machine.m_hooks % kHooksPerClock == 0) Guard(lua);
    }
    // Between instructions, and inside the string library's pattern matching; its messages name
    // no line, as the line a library call stops on is no more to blame than any other.
    static void Guard(lua_State* lua) {
        CartMachine& machine = MachineOf(lua);
        if (machine.m_interrupted.load(std::memory_order_relaxed)) {
            lua_pushliteral(lua, "the code was stopped");
            lua_error(lua);
        }
        if (ThreadTime() > machine.m_deadline) {
            lua_pushfstring(lua, "the code ran for more than %d ms without returning, and was stopped (an endless loop, or a "
                                 "library call that takes too long?)",
                            static_cast<int>(machine.m_timeLimit.count()));
            lua_error(lua);
        }
    }
    static void* Allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize) {
        auto& machine = *static_cast<CartMachine*>(ud);
        // For a new block Lua passes a type code in oldSize, not a size, so it must not be
        // counted.
        const std::size_t had = block ? oldSize : 0;
        if (newSize == 0) {
            std::free(block);
            machine.m_memory -= had;
            return nullptr;
        }
        // Growth alone is held to the limit, because Lua expects shrinking a block to succeed. A
        // null result leaves the old block and its count as they were, and Lua raises a memory
        // error if collecting garbage does not help.
        if (newSize > had && machine.m_memory + (newSize - had) > kMemoryLimit) return nullptr;
        void* moved = std::realloc(block, newSize);
        if (moved) machine.m_memory = machine.m_memory - had + newSize;
        return moved;
    }

    // The protected steps.
    static int Load(lua_State* lua) {
        CartMachine& machine = MachineOf(lua);
        const std::string& code = machine.m_cart.code;
        // Mode "t" takes source text and refuses precompiled chunks; the name "=cart" makes
        // messages start with "cart:" and the line number.
        if (luaL_loadbufferx(lua, code.data(), code.size(), "=cart", "t") != LUA_OK) return lua_error(lua);
        lua_call(lua, 0, 0);
        return 0;
    }
    static int Boot(lua_State* lua) {
        if (lua_getglobal(lua, "BOOT") == LUA_TFUNCTION) lua_call(lua, 0, 0);
        return 0;
    }
    static int Play(lua_State* lua) {
        CartMachine& machine = MachineOf(lua);
        // Code without a table Vantrel, or without a function play in it, is not an error: the
        // chosen start is passed over and the code begins in its own way.
        if (lua_getglobal(lua, "Vantrel") != LUA_TTABLE) return 0;
        if (lua_getfield(lua, -1, "play") != LUA_TFUNCTION) return 0;
        lua_pushinteger(lua, machine.m_start->first);
        lua_pushinteger(lua, machine.m_start->second);
        lua_call(lua, 2, 0);
        return 0;
    }
    static int Tic(lua_State* lua) {
        if (lua_getglobal(lua, "TIC") != LUA_TFUNCTION) return luaL_error(lua, "the code has no function TIC()");
        lua_call(lua, 0, 0);
        return 0;
    }
    static int SetLoop(lua_State* lua) {
        // The registry and raw access reach the table without running any metamethod the code has
        // set on its globals or on Vantrel. While m_loop is set this step runs before each TIC(),
        // so it overrides what the code wrote there.
        lua_rawgeti(lua, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushliteral(lua, "Vantrel");
        if (lua_rawget(lua, -2) != LUA_TTABLE) return 0;
        lua_pushliteral(lua, "loop");
        lua_pushboolean(lua, *MachineOf(lua).m_loop);
        lua_rawset(lua, -3);
        return 0;
    }
    static int ReadPosition(lua_State* lua) {
        CartMachine& machine = MachineOf(lua);
        // Cleared first, so that after an early return the position reads as unknown instead of
        // keeping the last frame's values.
        machine.m_order = machine.m_row = -1;
        machine.m_playing.reset();
        lua_rawgeti(lua, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushliteral(lua, "Vantrel");
        if (lua_rawget(lua, -2) != LUA_TTABLE) return 0;
        lua_pushliteral(lua, "playing");
        if (lua_rawget(lua, -2) == LUA_TBOOLEAN) machine.m_playing = lua_toboolean(lua, -1) != 0;
        lua_pop(lua, 1);
        // Expects Vantrel's table on top of the stack and leaves it there. 3.0 is taken as 3; 2.5,
        // a missing field or a number outside -1 to 2^30 gives -1, so the cast to int cannot cut a
        // value.
        const auto field = [lua](const char* name) {
            lua_pushstring(lua, name);
            lua_rawget(lua, -2);
            int isNumber = 0;
            const lua_Integer value = lua_tointegerx(lua, -1, &isNumber);
            lua_pop(lua, 1);
            return isNumber && value >= -1 && value <= 1 << 30 ? static_cast<int>(value) : -1;
        };
        machine.m_order = field("order");
        machine.m_row = field("row");
        return 0;
    }
};

// m_sound is built on *m_ram, so the class must declare m_ram before it.
CartMachine::CartMachine(const Cartridge& cart)
    : m_cart(cart), m_ram(std::make_unique<TicRam>()), m_sound(*m_ram) {
    Sync(kSyncAll, 0, false);
    m_synced = 0;
}

CartMachine::~CartMachine() {
    // Closing here, while the members still exist, matters: lua_close frees its blocks through
    // Allocate and runs the code's finalizers, which may call CartApi's functions.
    if (m_lua) lua_close(m_lua);
}

// Has an effect only before the first Frame(), which hands the pair to Vantrel.play() after
// BOOT().
void CartMachine::StartWith(int song, int order) { m_start = std::make_pair(song, order); }

void CartMachine::Fail(std::string message) {
    m_failure = Failure{std::move(message)};
}

void CartMachine::Sync(int mask, int bank, bool toCart) {
    // The test for 0 must come before the filter: a mask emptied by the filter means nothing is
    // left to copy, not everything. Once the sfx sections were synced in a frame, sync(0) copies
    // just the music ones.
    if (mask == 0) mask = kSyncAll;
    mask &= ~m_synced & kSyncAll;
    CartBank& from = m_cart.banks[static_cast<std::size_t>(bank)];
    // The length is sizeof section, so a section must hold its bytes in place, as std::array does;
    // for a std::vector it would be the size of the vector object.
    const auto copy = [&](auto& section, int address) {
        auto* ram = &m_ram->bytes[static_cast<std::size_t>(address)];
        if (toCart)
            std::memcpy(section.data(), ram, sizeof section);
        else
            std::memcpy(ram, section.data(), sizeof section);
    };
    if (mask & kSyncSfx) {
        copy(from.waves, tic_ram::kWaveforms);
        copy(from.sfx, tic_ram::kSfx);
    }
    if (mask & kSyncMusic) {
        copy(from.patterns, tic_ram::kPatterns);
        copy(from.tracks, tic_ram::kTracks);
    }
    m_synced |= mask;
}

bool CartMachine::Call(int (*step)(lua_State*), const char* what, std::chrono::milliseconds timeLimit) {
    m_budget = kInstructionBudget;
    m_timeLimit = timeLimit;
    m_deadline = ThreadTime() + timeLimit;
    lua_pushcfunction(m_lua, step);
    if (lua_pcall(m_lua, 0, 0, 0) == LUA_OK) return true;
    // The message is null when the error value is neither a string nor a number, such as a table.
    // Its text is copied before the pop, after which Lua may free it.
    const char* message = lua_tostring(m_lua, -1);
    Fail(std::string(what) + ": " + (message ? message : "an error that is not a text"));
    lua_pop(m_lua, 1);
    return false;
}

bool CartMachine::Frame() {
    if (m_failure) return false;
    // Asked here too, as a short TIC() may end before a hook looks at the flag.
    if (m_interrupted.load(std::memory_order_relaxed)) {
        Fail("the code was stopped");
        return false;
    }
    m_sound.TickStart();
    m_synced = 0;
    if (!m_loaded) {
        m_loaded = true;
        // No tag counts as Lua; a tag is compared exactly, so "Lua" with a capital is refused.
        const std::string_view language = ScriptTag(m_cart.code);
        if (m_cart.code.empty()) {
            Fail("the cartridge has no code");
        } else if (!language.empty() && language != "lua") {
            Fail("the cartridge's code is in " + std::string(language) + "; only Lua code can be played");
        } else if (!(m_lua = lua_newstate(&CartApi::Allocate, this))) {
            Fail("Lua could not start");
        }
        if (m_failure) return false;
        *static_cast<CartMachine**>(lua_getextraspace(m_lua)) = this;
        // The state now holds this object's address, as does its allocator, so the machine must
        // not move while m_lua lives. A coroutine takes the hook over from the thread that creates
        // it, so the hook must be set before any of the cart's code runs.
        lua_sethook(m_lua, &CartApi::Hook, LUA_MASKCOUNT, kHookEvery);
        // TIC-80's libraries, less the ones that reach files or unhook the guard (package, debug).
        for (const luaL_Reg& library : {luaL_Reg{"_G", luaopen_base}, luaL_Reg{LUA_COLIBNAME, luaopen_coroutine},
                                        luaL_Reg{LUA_TABLIBNAME, luaopen_table}, luaL_Reg{LUA_STRLIBNAME, luaopen_string},
                                        luaL_Reg{LUA_MATHLIBNAME, luaopen_math}}) {
            luaL_requiref(m_lua, library.name, library.func, 1);
            lua_pop(m_lua, 1);
        }
        // The count hook does not fire inside a C function, so a long pattern match would outlast
        // the time limit unnoticed; Guard is passed in so that the matching can call it.
        lua_getglobal(m_lua, LUA_STRLIBNAME);
        GuardStringPatterns(m_lua, &CartApi::Guard);
        lua_pop(m_lua, 1);
        static const luaL_Reg kApi[] = {
            {"peek", &CartApi::Peek}, {"poke", &CartApi::Poke},
            {"peek1", &CartApi::PeekBits<1>}, {"poke1", &CartApi::PokeBits<1>},
            {"peek2", &CartApi::PeekBits<2>}, {"poke2", &CartApi::PokeBits<2>},
            {"peek4", &CartApi::PeekBits<4>}, {"poke4", &CartApi::PokeBits<4>},
            {"memcpy", &CartApi::Memcpy}, {"memset", &CartApi::Memset},
            {"music", &CartApi::Music}, {"sfx", &CartApi::Sfx}, {"sync", &CartApi::Sync},
            {"pmem", &CartApi::Pmem}, {"time", &CartApi::Time}, {"tstamp", &CartApi::Tstamp},
            {"print", &CartApi::Width}, {"font", &CartApi::Width}, {"mouse", &CartApi::Mouse},
            {"btn", &CartApi::False}, {"btnp", &CartApi::False}, {"key", &CartApi::False}, {"keyp", &CartApi::False},
            {"fget", &CartApi::False}, {"pix", &CartApi::Zero}, {"mget", &CartApi::Zero}, {"vbank", &CartApi::Zero},
            {"fft", &CartApi::Zero}, {"ffts", &CartApi::Zero},
            {"cls", &CartApi::Nothing}, {"spr", &CartApi::Nothing}, {"map", &CartApi::Nothing}, {"rect", &CartApi::Nothing},
            {"rectb", &CartApi::Nothing}, {"line", &CartApi::Nothing}, {"circ", &CartApi::Nothing}, {"circb", &CartApi::Nothing},
            {"elli", &CartApi::Nothing}, {"ellib", &CartApi::Nothing}, {"tri", &CartApi::Nothing}, {"trib", &CartApi::Nothing},
            {"textri", &CartApi::Nothing}, {"ttri", &CartApi::Nothing}, {"clip", &CartApi::Nothing}, {"mset", &CartApi::Nothing},
            {"fset", &CartApi::Nothing}, {"paint", &CartApi::Nothing}, {"trace", &CartApi::Nothing}, {"exit", &CartApi::Nothing},
            {"reset", &CartApi::Nothing},
        };
        // Registered after the libraries, so that print here takes the place of Lua's own.
        for (const luaL_Reg& function : kApi) lua_register(m_lua, function.name, function.func);
        for (const char* name : {"dofile", "loadfile"}) {
            lua_pushstring(m_lua, name);
            lua_pushcclosure(m_lua, &CartApi::NoFiles, 1);
            lua_setglobal(m_lua, name);
        }
        // The main body must come first, as it defines BOOT; Vantrel.play() follows BOOT(), which
        // may still set up what it needs.
        if (!Call(&CartApi::Load, "the code", kLoadTimeLimit) || !Call(&CartApi::Boot, "BOOT()", kLoadTimeLimit)) return false;
        if (m_start && !Call(&CartApi::Play, "Vantrel.play()")) return false;
    }
    if (m_loop && !Call(&CartApi::SetLoop, "Vantrel.loop")) return false;
    if (!Call(&CartApi::Tic, "TIC()")) return false;
    // The result is not tested, since a failure stays in m_failure and decides the value returned
    // below.
    Call(&CartApi::ReadPosition, "Vantrel");
    m_registers = ReadRegisters(*m_ram);
    ++m_frames;
    return !m_failure;
}

}  // namespace core
