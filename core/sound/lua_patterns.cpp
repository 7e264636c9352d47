// Lua's patterns, as its manual describes them and its string library matches them, written
// again with a step count: Lua's own matching runs inside one C call, where no hook reaches it.
// Nothing here owns an object with a destructor where luaL_error or a Lua call may jump out.
#include "core/sound/lua_patterns.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

namespace core {

namespace {

// Opens a class such as %a, a capture reference such as %1, or takes the next character literally.
constexpr char kEscape = '%';
// Neither ) nor ] is here, so find() looks for a lone ")" as plain text, while match() raises an
// error for it.
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr int kMostDepth = 200;       // nested calls of Match, as Lua allows
constexpr int kMostCaptures = 32;     // as Lua's LUA_MAXCAPTURES
constexpr long kGuardEvery = 1 << 14;  // steps between two calls of the guard
// Both marks are negative, so no real capture length can equal them.
constexpr std::ptrdiff_t kUnfinished = -1;
constexpr std::ptrdiff_t kPosition = -2;

struct Capture {
    const char* start;
    std::ptrdiff_t length;  // or kUnfinished, kPosition
};

// The state of one call from Lua. Restart() resets depth and level for each new start in the
// source, but steps runs on, so many short attempts add up towards the guard just as one long
// attempt does.
struct Matcher {
    const char* source;
    const char* sourceEnd;
    const char* patternEnd;
    lua_State* lua;
    PatternGuard guard;
    // Counts down from kMostDepth, and Match raises an error when it is entered at 0.
    int depth;
    int level;  // captures open or closed
    long steps;
    Capture captures[kMostCaptures];
};

// Calls the guard at every 16,384th step. Each loop here whose length depends on the source has to
// call this on its way, or it could run long without the guard being asked.
void Step(Matcher& m) {
    if (++m.steps % kGuardEvery == 0) m.guard(m.lua);
}

// Both arguments are values of unsigned char, as the ctype functions need. A capital letter
// inverts its class, so %D matches what %d does not; a character that names no class stands for
// itself, so %. matches a dot.
bool ClassMatches(int c, int cls) {
    bool matches;
    switch (std::tolower(cls)) {
    case 'a': matches = std::isalpha(c); break;
    case 'c': matches = std::iscntrl(c); break;
    case 'd': matches = std::isdigit(c); break;
    case 'g': matches = std::isgraph(c); break;
    case 'l': matches = std::islower(c); break;
    case 'p': matches = std::ispunct(c); break;
    case 's': matches = std::isspace(c); break;
    case 'u': matches = std::isupper(c); break;
    case 'w': matches = std::isalnum(c); break;
    case 'x': matches = std::isxdigit(c); break;
    case 'z': matches = c == 0; break;  // Lua 5.3 keeps it, though its manual no longer names it
    default: return cls == c;
    }
    return std::isupper(cls) ? !matches : matches;
}

// The end of the single character class that starts at p.
const char* ClassEnd(Matcher& m, const char* p) {
    // The caller makes sure that p is before patternEnd. The quantifier, if there is one, is then
    // the character at the returned end.
    const char c = *p++;
    if (c == kEscape) {
        if (p == m.patternEnd) luaL_error(m.lua, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (c == '[') {
        if (*p == '^') ++p;
        do {  // the first character after [ or [^ is taken as it is, so "[]]" holds ]
            if (p == m.patternEnd) luaL_error(m.lua, "malformed pattern (missing ']')");
            // Skips the escaped character too, so the middle ] of [%]] does not close the set.
            if (*(p++) == kEscape && p < m.patternEnd) ++p;
        } while (*p != ']');
        return p + 1;
    }
    return p;
}

// p at '[', last at its ']'.
bool SetMatches(int c, const char* p, const char* last) {
    // The result when an item of the set fits; [^ turns it round, and falling out of the loop
    // gives the opposite.
    bool wanted = true;
    if (*(p + 1) == '^') {
        wanted = false;
        ++p;
    }
    while (++p < last) {
        if (*p == kEscape) {
            ++p;
            // p now stands on the class letter, so %d inside a set works as it does outside.
            if (ClassMatches(c, static_cast<unsigned char>(*p))) return wanted;
        } else if (*(p + 1) == '-' && p + 2 < last) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return wanted;
        } else if (static_cast<unsigned char>(*p) == c) {
            return wanted;
        }
    }
    return !wanted;
}

// Nothing matches at the end of the source, not even a dot. Callers rely on this and may pass s at
// sourceEnd, which is how the loops of Longest and Shortest end.
bool SingleMatches(const Matcher& m, const char* s, const char* p, const char* classEnd) {
    if (s >= m.sourceEnd) return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.': return true;
    case kEscape: return ClassMatches(c, static_cast<unsigned char>(*(p + 1)));
    case '[': return SetMatches(c, p, classEnd - 1);
    default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* Match(Matcher& m, const char* s, const char* p);

// p is at the two characters after %b. With "()" on "(a(b)c)" the depth goes 1, 2, 1, 0, and the
// result is the position after the last bracket.
const char* Balance(Matcher& m, const char* s, const char* p) {
    if (p >= m.patternEnd - 1) luaL_error(m.lua, "malformed pattern (missing arguments to '%%b')");
    if (s >= m.sourceEnd || *s != *p) return nullptr;
    const char open = *p, close = *(p + 1);
    int depth = 1;
    while (++s < m.sourceEnd) {
        Step(m);
        // The closing character is tested first, so that with two equal characters, as in %b||,
        // the second one closes the pair instead of nesting deeper.
        if (*s == close) {
            if (--depth == 0) return s + 1;
        } else if (*s == open) {
            ++depth;
        }
    }
    return nullptr;
}

// Greedy: takes as many characters as fit, then gives them back one at a time until the rest of
// the pattern matches. For %d+5 on "1255" it is called after the 1 and counts 3; the rest fails at
// the end of the source, then fits with a count of 2.
const char* Longest(Matcher& m, const char* s, const char* p, const char* classEnd) {
    std::ptrdiff_t count = 0;
    while (SingleMatches(m, s + count, p, classEnd)) {
        Step(m);
        ++count;
    }
    // Goes down to 0, as the item may take nothing; for + the caller has already passed the one
    // character it needs.
    for (; count >= 0; --count) {
        Step(m);
        if (const char* end = Match(m, s + count, classEnd + 1)) return end;
    }
    return nullptr;
}

// Tries the rest of the pattern first and takes one more character only when that fails, so <.->
// on "<a><b>" gives "<a>".
const char* Shortest(Matcher& m, const char* s, const char* p, const char* classEnd) {
    for (;;) {
        Step(m);
        if (const char* end = Match(m, s, classEnd + 1)) return end;
        if (!SingleMatches(m, s, p, classEnd)) return nullptr;
        ++s;
    }
}

// Records the capture, then matches the whole rest of the pattern from inside it. The closing
// bracket is met by CloseCapture deeper in the same recursion.
const char* OpenCapture(Matcher& m, const char* s, const char* p, std::ptrdiff_t what) {
    if (m.level >= kMostCaptures) luaL_error(m.lua, "too many captures");
    m.captures[m.level] = {s, what};
    ++m.level;
    const char* end = Match(m, s, p);
    // Undone on failure, so that a caller's next attempt starts with the captures it had.
    if (!end) --m.level;
    return end;
}

const char* CloseCapture(Matcher& m, const char* s, const char* p) {
    // Brackets nest, so ) belongs to the latest capture still open: in ((a)b) the first ) closes
    // capture 2 and the second closes capture 1.
    int open = m.level - 1;
    while (open >= 0 && m.captures[open].length != kUnfinished) --open;
    if (open < 0) luaL_error(m.lua, "invalid pattern capture");
    m.captures[open].length = s - m.captures[open].start;
    const char* end = Match(m, s, p);
    // Open again, as a caller that backtracks may reach this bracket with another s and has to
    // find the capture unfinished.
    if (!end) m.captures[open].length = kUnfinished;
    return end;
}

int CheckedCapture(Matcher& m, int digit) {
    // %1 is index 0. %0 gives -1 and is refused, as is a capture that is still open, which has no
    // length yet.
    const int index = digit - '1';
    if (index < 0 || index >= m.level || m.captures[index].length == kUnfinished)
        luaL_error(m.lua, "invalid capture index %%%d", index + 1);
    return index;
}

// Matches the same text again: (%a)%1 finds "ll" in "hello". The length of a position capture, -2,
// becomes a huge size_t, so the comparison of lengths fails and memcmp is not reached.
const char* SameAsCapture(Matcher& m, const char* s, int digit) {
    const Capture& capture = m.captures[CheckedCapture(m, digit)];
    const auto length = static_cast<std::size_t>(capture.length);
    if (static_cast<std::size_t>(m.sourceEnd - s) >= length && std::memcmp(capture.start, s, length) == 0) return s + length;
    return nullptr;
}

// The end of the match of p from s, or null.
const char* Match(Matcher& m, const char* s, const char* p) {
    // Captures, ?, *, + and - take a level of the C stack for the rest of the pattern, while plain
    // items go round the loop below. The depth thus follows the pattern and not the length of the
    // source.
    if (m.depth-- == 0) luaL_error(m.lua, "pattern too complex");
    for (;;) {
        Step(m);
        if (p == m.patternEnd) break;
        // Here and below p + 1 may be patternEnd. Reading it is sound because Lua ends its strings
        // with a zero byte, which equals none of the characters tested for.
        if (*p == '(') {
            // () keeps just the position, so its pattern goes on after both brackets and no
            // CloseCapture follows.
            s = *(p + 1) == ')' ? OpenCapture(m, s, p + 2, kPosition) : OpenCapture(m, s, p + 1, kUnfinished);
            break;
        }
        if (*p == ')') {
            s = CloseCapture(m, s, p + 1);
            break;
        }
        // An anchor only as the last character of the pattern; elsewhere $ falls through and
        // matches itself.
        if (*p == '$' && p + 1 == m.patternEnd) {
            if (s != m.sourceEnd) s = nullptr;
            break;
        }
        if (*p == kEscape && *(p + 1) == 'b') {
            s = Balance(m, s, p + 2);
            if (!s) break;
            // Past %b and its two characters.
            p += 4;
            continue;
        }
        if (*p == kEscape && *(p + 1) == 'f') {
            p += 2;
            if (*p != '[') luaL_error(m.lua, "missing '[' after '%%f' in pattern");
            const char* classEnd = ClassEnd(m, p);
            // The frontier %f[set] takes no characters: it matches where the character before is
            // outside the set and the one here is inside. Both ends of the source count as a zero
            // byte, so %f[%w] fits before a word that starts the string.
            const int before = s == m.source ? '\0' : static_cast<unsigned char>(*(s - 1));
            const int here = s < m.sourceEnd ? static_cast<unsigned char>(*s) : '\0';
            if (!SetMatches(before, p, classEnd - 1) && SetMatches(here, p, classEnd - 1)) {
                p = classEnd;
                continue;
            }
            s = nullptr;
            break;
        }
        if (*p == kEscape && std::isdigit(static_cast<unsigned char>(*(p + 1)))) {
            s = SameAsCapture(m, s, static_cast<unsigned char>(*(p + 1)));
            if (!s) break;
            p += 2;
            continue;
        }
        const char* classEnd = ClassEnd(m, p);
        // A + is not among the characters below, as it needs at least one match.
        if (!SingleMatches(m, s, p, classEnd)) {
            if (*classEnd == '*' || *classEnd == '?' || *classEnd == '-') {  // may match nothing
                p = classEnd + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        if (*classEnd == '?') {
            // Tries with the character first; if the rest then fails, the loop goes on from the
            // same s without it.
            if (const char* end = Match(m, s + 1, classEnd + 1)) {
                s = end;
                break;
            }
            p = classEnd + 1;
            continue;
        }
        if (*classEnd == '+') {
            s = Longest(m, s + 1, p, classEnd);
            break;
        }
        if (*classEnd == '*') {
            s = Longest(m, s, p, classEnd);
            break;
        }
        if (*classEnd == '-') {
            s = Shortest(m, s, p, classEnd);
            break;
        }
        // No quantifier: moves on in this loop, without a deeper call.
        ++s;
        p = classEnd;
    }
    // The breaks above all lead here, so each return gives back the level taken on entry.
    ++m.depth;
    return s;
}

void PushCapture(Matcher& m, int i, const char* s, const char* e) {
    // Without captures, index 0 stands for the whole match, which lets gsub's %1 work with a
    // pattern that has no brackets. A higher index is an error.
    if (i >= m.level) {
        if (i != 0) luaL_error(m.lua, "invalid capture index %%%d", i + 1);
        lua_pushlstring(m.lua, s, static_cast<std::size_t>(e - s));  // the whole match
        return;
    }
    const Capture& capture = m.captures[i];
    // A pattern such as "(a" matches to its end with the capture still open, and is refused here.
    if (capture.length == kUnfinished) luaL_error(m.lua, "unfinished capture");
    if (capture.length == kPosition)
        lua_pushinteger(m.lua, static_cast<lua_Integer>(capture.start - m.source) + 1);
    else
        lua_pushlstring(m.lua, capture.start, static_cast<std::size_t>(capture.length));
}

// The captures, or the whole match when there are none and s is given.
int PushCaptures(Matcher& m, const char* s, const char* e) {
    // find() passes a null s, since it has already pushed the match's bounds and adds captures
    // only if the pattern has them.
    const int count = m.level == 0 && s ? 1 : m.level;
    luaL_checkstack(m.lua, count, "too many captures");
    for (int i = 0; i < count; ++i) PushCapture(m, i, s, e);
    return count;
}

// The guard is a full userdata holding the function pointer, an upvalue of each function.
PatternGuard GuardOf(lua_State* lua, int upvalue = 1) {
    return *static_cast<PatternGuard*>(lua_touserdata(lua, lua_upvalueindex(upvalue)));
}

void Prepare(Matcher& m, lua_State* lua, PatternGuard guard, const char* source, std::size_t length, const char* pattern,
             std::size_t patternLength) {
    m.source = source;
    m.sourceEnd = source + length;
    m.patternEnd = pattern + patternLength;
    m.lua = lua;
    m.guard = guard;
    m.depth = kMostDepth;
    m.level = 0;
    m.steps = 0;
}

// Needed before each attempt: a successful match leaves its captures in place, and the next one
// must count from 0.
void Restart(Matcher& m) {
    m.level = 0;
    m.depth = kMostDepth;
}

// A 1-based start as Lua takes it: negative counts from the end.
std::size_t StartOf(lua_Integer position, std::size_t length) {
    if (position > 0) return static_cast<std::size_t>(position);
    if (position == 0) return 1;
    if (position < -static_cast<lua_Integer>(length)) return 1;
    // With length 5, position -2 gives 4, the last character but one. The cast wraps round, and
    // the unsigned sum wraps back to the right value.
    return length + static_cast<std::size_t>(position) + 1;
}

int FindOrMatch(lua_State* lua, bool find) {
    std::size_t length = 0, patternLength = 0;
    const char* source = luaL_checklstring(lua, 1, &length);
    const char* pattern = luaL_checklstring(lua, 2, &patternLength);
    const std::size_t init = StartOf(luaL_optinteger(lua, 3, 1), length);
    // length + 1 is allowed, as an empty match can still be found at the end of the string.
    if (init > length + 1) {
        lua_pushnil(lua);
        return 1;
    }
    if (find && (lua_toboolean(lua, 4) || !std::strpbrk(pattern, kSpecials))) {
        // A plain search: no pattern to back-track, and memmem is linear.
        const void* at = patternLength == 0 ? source + init - 1
                                            : memmem(source + init - 1, length - init + 1, pattern, patternLength);
        if (!at) {
            lua_pushnil(lua);
            return 1;
        }
        // An offset from 0; Lua gets the first and last places counted from 1. "lo" in "hello" is
        // at offset 3 and gives 4 and 5, while an empty pattern gives an end one below its start.
        const auto first = static_cast<const char*>(at) - source;
        lua_pushinteger(lua, static_cast<lua_Integer>(first) + 1);
        lua_pushinteger(lua, static_cast<lua_Integer>(first + static_cast<std::ptrdiff_t>(patternLength)));
        return 2;
    }
    Matcher m;
    const bool anchored = *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    Prepare(m, lua, GuardOf(lua), source, length, pattern, patternLength);
    const char* s = source + init - 1;
    // The condition is tested after the attempt, so the end of the source is tried too, where x*
    // matches nothing. An anchored pattern gets a single attempt, at init.
    do {
        Restart(m);
        if (const char* end = Match(m, s, pattern)) {
            if (!find) return PushCaptures(m, s, end);
            lua_pushinteger(lua, static_cast<lua_Integer>(s - source) + 1);
            // end is the offset after the match, which equals the last character's place counted
            // from 1: l+ in "hello" runs from offset 2 to 4 and gives 3 and 4.
            lua_pushinteger(lua, static_cast<lua_Integer>(end - source));
            return PushCaptures(m, nullptr, nullptr) + 2;
        }
    } while (s++ < m.sourceEnd && !anchored);
    lua_pushnil(lua);
    return 1;
}

int Find(lua_State* lua) { return FindOrMatch(lua, true); }
int MatchFirst(lua_State* lua) { return FindOrMatch(lua, false); }

// gmatch's iterator. Upvalues: the string, the pattern, the guard, and where the next match is
// looked for and where the last one ended (offsets; -1: none yet).
int NextMatch(lua_State* lua) {
    std::size_t length = 0, patternLength = 0;
    const char* source = lua_tolstring(lua, lua_upvalueindex(1), &length);
    const char* pattern = lua_tolstring(lua, lua_upvalueindex(2), &patternLength);
    const auto next = static_cast<std::size_t>(lua_tointeger(lua, lua_upvalueindex(4)));
    const lua_Integer lastEnd = lua_tointeger(lua, lua_upvalueindex(5));
    Matcher m;
    Prepare(m, lua, GuardOf(lua, 3), source, length, pattern, patternLength);
    for (const char* s = source + next; s <= m.sourceEnd; ++s) {
        Restart(m);
        const char* end = Match(m, s, pattern);
        // Skips an empty match right where the last match ended, so %a* on "ab" gives "ab" once
        // and not an empty string after it.
        if (end && end - source != lastEnd) {
            lua_pushinteger(lua, end - source);
            // One copy for each of the two upvalues, as lua_replace pops what it stores.
            lua_pushvalue(lua, -1);
            lua_replace(lua, lua_upvalueindex(4));
            lua_replace(lua, lua_upvalueindex(5));
            return PushCaptures(m, s, end);
        }
    }
    // A start beyond the length keeps the loop above from running at the next call.
    lua_pushinteger(lua, static_cast<lua_Integer>(length) + 1);  // nothing more, ever
    lua_replace(lua, lua_upvalueindex(4));
    return 0;
}

// Does no matching itself, but packs the state for NextMatch. A leading ^ is not taken off here,
// so Match treats it as an ordinary character.
int MatchAll(lua_State* lua) {
    // The check also turns a number into a string in its stack slot, so the iterator's upvalues
    // are strings whose bytes stay put between calls.
    luaL_checkstring(lua, 1);
    luaL_checkstring(lua, 2);
    lua_settop(lua, 2);
    // The guard becomes the iterator's third upvalue, which is why NextMatch asks GuardOf for
    // number 3. The pushes must keep the order that NextMatch reads.
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_pushinteger(lua, 0);
    lua_pushinteger(lua, -1);
    lua_pushcclosure(lua, &NextMatch, 5);
    return 1;
}

// One replacement of gsub, added to the buffer: the match s..e as `replacement` (argument 3) says.
void AddReplacement(Matcher& m, luaL_Buffer& buffer, const char* s, const char* e) {
    lua_State* lua = m.lua;
    switch (lua_type(lua, 3)) {
    case LUA_TFUNCTION: {
        lua_pushvalue(lua, 3);
        const int count = PushCaptures(m, s, e);
        lua_call(lua, count, 1);
        break;
    }
    case LUA_TTABLE:
        // The key is the first capture, or the whole match when there are none.
        PushCapture(m, 0, s, e);
        lua_gettable(lua, 3);
        break;
    default: {  // a string or a number: %0 to %9 and %% in it
        std::size_t length = 0;
        const char* text = lua_tolstring(lua, 3, &length);
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] != kEscape) {
                luaL_addchar(&buffer, text[i]);
                continue;
            }
            ++i;
            if (i < length && text[i] == kEscape) {
                luaL_addchar(&buffer, kEscape);
            } else if (i < length && std::isdigit(static_cast<unsigned char>(text[i]))) {
                if (text[i] == '0') {
                    luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
                } else {
                    // The capture may be a position, which is a number. It is made into a string
                    // and the original removed from under it, so that one value is left for the
                    // buffer to take.
                    PushCapture(m, text[i] - '1', s, e);
                    luaL_tolstring(lua, -1, nullptr);
                    lua_remove(lua, -2);
                    luaL_addvalue(&buffer);
                }
            } else {
                luaL_error(lua, "invalid use of '%c' in replacement string", kEscape);
            }
        }
        return;
    }
    }
    if (!lua_toboolean(lua, -1)) {  // nil or false: the match stays as it was
        // The value has to go first: a luaL_Buffer may keep its own storage on the stack and
        // expects it on top when text is added.
        lua_pop(lua, 1);
        luaL_addlstring(&buffer, s, static_cast<std::size_t>(e - s));
    } else if (!lua_isstring(lua, -1)) {
        luaL_error(lua, "invalid replacement value (a %s)", luaL_typename(lua, -1));
    } else {
        luaL_addvalue(&buffer);
    }
}

int Substitute(lua_State* lua) {
    std::size_t length = 0, patternLength = 0;
    const char* source = luaL_checklstring(lua, 1, &length);
    const char* pattern = luaL_checklstring(lua, 2, &patternLength);
    const int kind = lua_type(lua, 3);
    // The default is the most matches there can be, an empty one before each character and one at
    // the end: gsub("abc", "", "-") gives "-a-b-c-" and 4.
    const lua_Integer most = luaL_optinteger(lua, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argcheck(lua, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchored = *pattern == '^';
    if (anchored) {
        ++pattern;
        --patternLength;
    }
    luaL_Buffer buffer;
    luaL_buffinit(lua, &buffer);
    Matcher m;
    Prepare(m, lua, GuardOf(lua), source, length, pattern, patternLength);
    const char* s = source;
    const char* lastEnd = nullptr;
    lua_Integer count = 0;
    while (count < most) {
        Restart(m);
        const char* end = Match(m, s, pattern);
        // An empty match where the last one ended does not count; the next branch then copies one
        // character, so the loop moves on.
        if (end && end != lastEnd) {
            ++count;
            AddReplacement(m, buffer, s, end);
            s = lastEnd = end;
        } else if (s < m.sourceEnd) {
            luaL_addchar(&buffer, *s++);
        } else {
            break;
        }
        // One attempt at the start, whether it matched or not.
        if (anchored) break;
    }
    // The rest of the source, left over when the count was reached or the pattern was anchored.
    luaL_addlstring(&buffer, s, static_cast<std::size_t>(m.sourceEnd - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(lua, count);
    return 2;
}

}  // namespace

// Expects the table that takes the functions on top of the stack, and leaves it there. Fields of
// the same names are replaced, and the others stay.
void GuardStringPatterns(lua_State* lua, PatternGuard guard) {
    const struct { const char* name; lua_CFunction function; } functions[] = {
        {"find", &Find}, {"match", &MatchFirst}, {"gmatch", &MatchAll}, {"gsub", &Substitute},
    };
    for (const auto& f : functions) {
        *static_cast<PatternGuard*>(lua_newuserdata(lua, sizeof(PatternGuard))) = guard;
        // The closure takes the userdata off the stack as its upvalue, which keeps the guard alive
        // as long as the function. The table is then at -2 for lua_setfield, which pops the
        // closure.
        lua_pushcclosure(lua, f.function, 1);
        lua_setfield(lua, -2, f.name);
    }
}

}  // namespace core
