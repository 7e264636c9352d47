// The string library's pattern functions as the cart machine runs them, against Lua's own.
#include "core/sound/lua_patterns.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "core/sound/cart_machine.h"
#include "support/sound_bank.h"

namespace {

// A plain global, since the guard is handed over as a bare function pointer and can carry no state
// of its own. It is never reset by itself, so a test sets it to 0 before what it measures.
int g_guardCalls = 0;
void CountingGuard(lua_State*) { ++g_guardCalls; }

// A Lua state is made by the library's own allocator, so it has to go back through lua_close and
// not through delete.
struct LuaCloser {
    void operator()(lua_State* lua) const { lua_close(lua); }
};

// Both kinds of state open the same standard libraries, so any difference between their results
// comes from the guarded functions alone.
std::unique_ptr<lua_State, LuaCloser> NewLua(bool guarded) {
    std::unique_ptr<lua_State, LuaCloser> lua(luaL_newstate());
    luaL_openlibs(lua.get());
    if (guarded) {
        // GuardStringPatterns gets the string table on top of the stack, and the pop below takes
        // it off again. Strings find their methods in this same table, so calls written
        // s:gsub(...) reach the guarded functions too.
        lua_getglobal(lua.get(), "string");
        core::GuardStringPatterns(lua.get(), &CountingGuard);
        lua_pop(lua.get(), 1);
    }
    return lua;
}

// Every value `expression` gives, or its error, as text.
std::string Results(lua_State* lua, const std::string& expression) {
    // pcall turns an error into false and its message, so errors compare like any other result.
    // table.pack keeps the count in r.n, without which a nil among the results could cut the list
    // short. The type in front tells the number 1 from the string '1': string.find('x', 'x') reads
    // "boolean:true | number:1 | number:1".
    const std::string chunk =
        "local r = table.pack(pcall(function() return " + expression + " end))\n"
        "for i = 1, r.n do r[i] = type(r[i]) .. ':' .. tostring(r[i]) end\n"
        "return table.concat(r, ' | ', 1, r.n)";
    // pcall only covers running the expression; one that does not parse fails here, before it, and
    // the prefix marks that.
    if (luaL_dostring(lua, chunk.c_str()) != LUA_OK) return std::string("chunk: ") + lua_tostring(lua, -1);
    // Copied before the pop, as Lua's pointer holds only while the value is on the stack.
    std::string text = lua_tostring(lua, -1);
    lua_pop(lua, 1);
    return text;
}

// No expected results are written out: an unguarded state runs the same chunk and its text is the
// reference, error messages included. A new case needs only its expression.
TEST(LuaPatterns, GiveWhatLuasOwnStringLibraryGives) {
    // Escapes meant for Lua have a doubled backslash: '\\0' reaches Lua as an escape, where a real
    // zero byte would end the C string of the chunk early.
    const char* const expressions[] = {
        // find: plain, patterns, starts, anchors, captures
        "string.find('hello world', 'o w')", "string.find('hello', 'l+')", "string.find('hello', 'l', -2)",
        "string.find('hello', '', 10)", "string.find('hello', '', 6)", "string.find('a.b', '.', 1, true)",
        "string.find('hello', '^h(e)(l+)')", "string.find('hello', '^e')", "string.find('hello', 'o$')",
        "string.find('hello', '()ll()')", "string.find('x', 'x', -10)", "string.find('', '')",
        // match: classes, sets, quantifiers, balance, frontier, back-references
        "string.match('key = value', '(%w+)%s*=%s*(%w+)')", "string.match('  trim  ', '^%s*(.-)%s*$')",
        "string.match('[[x]]', '%b[]')", "string.match('THE (quick) fox', '%f[%a]%a+')",
        "string.match('abcabc', '(abc)%1')", "string.match('x=12.5e3', '[%d%.e]+')", "string.match('a-b', '[a%-]+')",
        "string.match('hello', '[^aeiou]+')", "string.match(']]', '[]]+')", "string.match('abc', 'a?b?c?d?')",
        "string.match('aaa', 'a-')", "string.match('aaab', 'a-b')", "string.match('AbC12_', '%u%l%u%d+%p')",
        "string.match('0x1F', '%x+', 3)", "string.match('a\\0b', 'a%zb')", "string.match('tab\\there', '%c')",
        "string.match('hello', '(h)(e)(l)(l)(o)')", "string.match('hello', 'l', 10)", "string.match(123, '%d')",
        // gmatch, including empty matches
        "(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t+1] = k .. v end return table.concat(t, ',') end)()",
        "(function() local t = {} for w in string.gmatch('one two  three', '%a*') do t[#t+1] = '<' .. w .. '>' end return table.concat(t) end)()",
        "(function() local t = {} for p in ('abc'):gmatch('()') do t[#t+1] = p end return table.concat(t, ',') end)()",
        // gsub: strings with %0-%9 and %%, tables, functions, limits, anchors, empty matches
        "string.gsub('hello world', 'o', '0')", "string.gsub('hello world', '(o)', '[%1%%]', 1)",
        "string.gsub('abc', '', '-')", "string.gsub('hello', '^h', 'H')", "string.gsub('$x $y', '%$(%w+)', {x = 'X', y = false})",
        "string.gsub('1 2 3', '%d', function(d) return d * 2 end)", "string.gsub('abc', '%w', function(c) if c == 'b' then return nil end return c:upper() end)",
        "string.gsub('abc', 'b', '%0%0')", "string.gsub('a b', '(%w)', 5)", "string.gsub('hello', 'l+', '')", "('x'):rep(3):gsub('x', 'y')",
        "string.gsub('abc', '()', '%1')",
        // errors
        "string.find('a', '%')", "string.find('a', '[a')", "string.match('a', '(a')", "string.match('a', 'a)')",
        "string.match('a', '%1')", "string.gsub('a', 'a', '%2')", "string.gsub('a', 'a', '%x')", "string.gsub('a', 'a', true)",
        "string.gsub('a', 'a', function() return {} end)", "string.match('a', '%b')", "string.match('a', '%fa')",
        "string.rep('(', 40):match(string.rep('(', 40))", "string.match(string.rep('a', 300), string.rep('a?', 300))",
    };
    auto own = NewLua(false);
    auto guarded = NewLua(true);
    for (const char* expression : expressions) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(Results(guarded.get(), expression), Results(own.get(), expression));
    }
}

TEST(LuaPatterns, CallTheGuardAsTheyBacktrack) {
    auto guarded = NewLua(true);
    g_guardCalls = 0;
    // A match this short ends without a guard call, so the guard counts work done and is not
    // called once per function.
    EXPECT_EQ(Results(guarded.get(), "string.find('x', 'x')"), "boolean:true | number:1 | number:1");
    EXPECT_EQ(g_guardCalls, 0);
    // One case each for gsub, find, match and gmatch. Lua has no quantifier on a capture, so
    // '(a*)*b' asks for a run of a, a literal * and a b. From each of the 2000 starts the run is
    // tried at its longest and then one shorter at a time, about 2000 x 2000 / 2 = 2 million
    // tries.
    const char* const slow[] = {
        "string.rep('a', 2000):gsub('(a*)*b', '')", "string.rep('a', 2000):find('a*b')", "string.rep('a', 2000):match('.-b')",
        "(function() for x in string.rep('a', 2000):gmatch('a*b') do end end)()",
    };
    for (const char* expression : slow) {
        SCOPED_TRACE(expression);
        // Reset per expression, so that each function has to call the guard itself and cannot pass
        // on the calls of the one before.
        g_guardCalls = 0;
        Results(guarded.get(), expression);
        EXPECT_GT(g_guardCalls, 10);  // millions of steps, a guard call every few thousand
    }
}

// A TIC() stuck in one long library call, whose matching would take hours, is stopped at its
// time limit, and so is the code's load at its own; a frame interrupted from another thread
// stops with its own message.
TEST(CartMachine, ACallStuckInsideTheStringLibraryIsStoppedAtItsTimeLimit) {
    // The first one has about 300,000 x 300,000 / 2 = 45 billion tries ahead of it. The loop
    // matches no pattern but builds 1,000,000 x 200,000 bytes, so the limit has to hold outside
    // the pattern functions as well.
    const char* const stuck[] = {
        "string.rep('a', 300000):gsub('(a*)*b', '')",
        "string.rep('a', 300000):find('.-b')",
        "for i = 1, 1000000 do local s = string.rep('a', 200000) end",  // few instructions, each call long
    };
    for (const char* code : stuck) {
        SCOPED_TRACE(code);
        core::CartMachine machine(test_support::SquareCartWith(std::string("function TIC() ") + code + " end"));
        EXPECT_FALSE(machine.Frame());
        // ASSERT and not EXPECT, as the next check dereferences the failure.
        ASSERT_TRUE(machine.Failed());
        EXPECT_EQ(machine.Failed()->message, "TIC(): the code ran for more than 50 ms without returning, and was stopped "
                                             "(an endless loop, or a library call that takes too long?)");
    }
    // The call stands outside TIC(), so it runs while the code loads: the limit is then 1000 ms
    // instead of 50, and the message starts with "the code" instead of "TIC()".
    core::CartMachine loading(test_support::SquareCartWith("string.rep('a', 300000):gsub('(a*)*b', '') function TIC() end"));
    EXPECT_FALSE(loading.Frame());
    ASSERT_TRUE(loading.Failed());
    EXPECT_EQ(loading.Failed()->message, "the code: the code ran for more than 1000 ms without returning, and was stopped "
                                         "(an endless loop, or a library call that takes too long?)");
    core::CartMachine machine(test_support::SquareCartWith("function TIC() string.rep('a', 300000):gsub('(a*)*b', '') end"));
    // Interrupted before the frame begins, so the request has to be kept until the code runs, and
    // the test depends on no second thread's timing. The same endless match would otherwise end
    // with the time limit's message.
    machine.Interrupt();
    EXPECT_FALSE(machine.Frame());
    ASSERT_TRUE(machine.Failed());
    EXPECT_EQ(machine.Failed()->message, "the code was stopped");
}

}  // namespace
