// lua_cart_runner.h: runs a cartridge's Lua code as TIC-80 would, frame after frame, against the
// core's model of TIC-80's sound: the engine's tick, then TIC(); with button presses and Lua of
// the test's own in the cartridge's state.
#pragma once
#include <lua.hpp>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/cart/cartridge.h"
#include "support/tic_music_engine.h"

namespace test_support {

class LuaCartRunner {
public:
    LuaCartRunner(const core::Cartridge& cart) : m_lua(luaL_newstate(), lua_close) {
        engine.Load(cart);
        lua_State* lua = m_lua.get();
        luaL_openlibs(lua);
        Register("poke", &Poke);
        Register("peek", &Peek);
        Register("music", &Music);
        Register("sync", &Sync);
        Register("sfx", &Sfx);
        Register("btnp", &Btnp);
        Register("btn", &Btnp);
        Register("cls", &Nothing);
        Register("print", &Nothing);
        if (luaL_loadbuffer(lua, cart.code.data(), cart.code.size(), "cart") != LUA_OK || lua_pcall(lua, 0, 0, 0) != LUA_OK)
            TakeError();
    }

    // Runs whole 60 Hz frames; stops at the first Lua error.
    void RunFrames(long frames) {
        lua_State* lua = m_lua.get();
        for (long i = 0; i < frames && error.empty(); ++i, ++frame) {
            engine.Tick();
            lua_getglobal(lua, "TIC");
            if (lua_pcall(lua, 0, 0, 0) != LUA_OK) TakeError();
        }
    }

    // A number field of the global table `table`.
    long Field(const char* table, const char* field) {
        // The global must be a table: indexing nil raises a Lua error outside any pcall, which
        // aborts the process. A missing field reads as 0.
        lua_State* lua = m_lua.get();
        lua_getglobal(lua, table);
        lua_getfield(lua, -1, field);
        const long value = static_cast<long>(lua_tointeger(lua, -1));
        lua_pop(lua, 2);
        return value;
    }

    // A field of the global table `table` as Lua reads it in a condition.
    bool Flag(const char* table, const char* field) {
        lua_State* lua = m_lua.get();
        lua_getglobal(lua, table);
        lua_getfield(lua, -1, field);
        const bool value = lua_toboolean(lua, -1);
        lua_pop(lua, 2);
        return value;
    }

    // Runs Lua code in the cartridge's state, as if the cartridge ran it.
    void Do(const std::string& code) {
        if (luaL_dostring(m_lua.get(), code.c_str()) != LUA_OK) TakeError();
    }

    TicMusicEngine engine;
    std::string error;
    long frame = 0;                         // frames run, from 0
    std::set<std::pair<long, int>> presses; // frame, button: btnp() and btn() say pressed there

private:
    void Register(const char* name, lua_CFunction function) {
        lua_pushlightuserdata(m_lua.get(), &engine);
        lua_pushlightuserdata(m_lua.get(), this);
        lua_pushcclosure(m_lua.get(), function, 2);
        lua_setglobal(m_lua.get(), name);
    }
    void TakeError() {
        error = lua_tostring(m_lua.get(), -1) ? lua_tostring(m_lua.get(), -1) : "Lua error";
        lua_pop(m_lua.get(), 1);
    }
    static TicMusicEngine& EngineOf(lua_State* lua) {
        return *static_cast<TicMusicEngine*>(lua_touserdata(lua, lua_upvalueindex(1)));
    }
    static int Poke(lua_State* lua) {
        const auto address = luaL_checkinteger(lua, 1);
        luaL_argcheck(lua, address >= 0 && address < core::kTicRamBytes, 1, "address outside RAM");
        EngineOf(lua).ram->Set(static_cast<long>(address), static_cast<int>(luaL_checkinteger(lua, 2) & 0xFF));
        return 0;
    }
    static int Peek(lua_State* lua) {
        const auto address = luaL_checkinteger(lua, 1);
        luaL_argcheck(lua, address >= 0 && address < core::kTicRamBytes, 1, "address outside RAM");
        lua_pushinteger(lua, EngineOf(lua).ram->At(static_cast<long>(address)));
        return 1;
    }
    static int Music(lua_State* lua) {
        const auto arg = [lua](int index, lua_Integer otherwise) { return luaL_optinteger(lua, index, otherwise); };
        const auto flag = [lua](int index, bool otherwise) {
            return lua_isnoneornil(lua, index) ? otherwise : static_cast<bool>(lua_toboolean(lua, index));
        };
        EngineOf(lua).Music(static_cast<int>(arg(1, -1)), static_cast<int>(arg(2, -1)), static_cast<int>(arg(3, -1)),
                            flag(4, true), flag(5, false), static_cast<int>(arg(6, -1)), static_cast<int>(arg(7, -1)));
        return 0;
    }
    static int Sync(lua_State* lua) {
        const auto bank = luaL_optinteger(lua, 2, 0);
        luaL_argcheck(lua, bank >= 0 && bank < core::kCartBanks, 2, "no such bank");
        luaL_argcheck(lua, !lua_toboolean(lua, 3), 3, "only syncing from the cartridge is modelled");
        EngineOf(lua).Sync(static_cast<int>(luaL_optinteger(lua, 1, 0)), static_cast<int>(bank));
        return 0;
    }
    // sfx(id, note, duration, channel): the note is not modelled.
    static int Sfx(lua_State* lua) {
        const auto channel = luaL_optinteger(lua, 4, 0);
        luaL_argcheck(lua, channel >= 0 && channel < core::kTicChannels, 4, "no such channel");
        EngineOf(lua).Sfx(static_cast<int>(luaL_checkinteger(lua, 1)), static_cast<int>(luaL_optinteger(lua, 3, -1)),
                          static_cast<int>(channel));
        return 0;
    }
    static int Btnp(lua_State* lua) {
        const auto* runner = static_cast<LuaCartRunner*>(lua_touserdata(lua, lua_upvalueindex(2)));
        lua_pushboolean(lua, runner->presses.count({runner->frame, static_cast<int>(luaL_checkinteger(lua, 1))}) > 0);
        return 1;
    }
    static int Nothing(lua_State*) { return 0; }

    // Declared after engine and so destroyed first: finalizers that lua_close runs can still reach
    // the engine.
    std::unique_ptr<lua_State, decltype(&lua_close)> m_lua;
};

}  // namespace test_support
