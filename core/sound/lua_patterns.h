// lua_patterns.h: Lua 5.3's string.find, match, gmatch and gsub with a guard that the matching
// calls as it goes, so that a pattern that backtracks for hours can be stopped in the middle.
#pragma once

struct lua_State;

namespace core {

// Called every few thousand steps of a match; it raises a Lua error (luaL_error) to stop it.
using PatternGuard = void (*)(lua_State* lua);

// Replaces find, match, gmatch and gsub of the string table at the top of the stack (left
// there), which strings' methods use too, with functions that behave as Lua's own and call
// `guard` while they match.
void GuardStringPatterns(lua_State* lua, PatternGuard guard);

}  // namespace core
