#include "core/cart/lua_player.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/tic/cart_model.h"
#include "core/tic/ram_map.h"
#include "core/tic/sound_facts.h"

namespace core {

namespace {

// How the player steers the engine (TIC-80's sound.c): on every 60 Hz tick the engine takes the
// row number from its tick counter k as k x tempo x 6 / speed / 900, with the tempo and speed
// bytes of the track named in its state, and plays a row whenever that number differs from the
// row byte of the state; the track and frame bytes of the state say which patterns it reads.
// So, before each tick, the player either
// - holds: speed 0 makes the row number 0, and the row byte is set to 0, so nothing plays;
// - plays a row r of slot s: it names s's track and frame, sets the row byte to -1 and picks a
//   tempo and speed that make k give r exactly;
// - or, for a row 0 once k has grown large, lets the engine change frame (a rows byte of 64
//   ends the frame at once) onto s's frame, which plays row 0 and starts k again from 0.
// Music runs with sustain on, so neither a frame change nor a jump stops a sounding note.
// Each @NAME@ of the code stands for one of TIC-80's numbers (kPlayerNumbers below).
constexpr std::string_view kPlayerTemplate = R"LUA(do
 local V=Vantrel
 local TRACKS,STATE=@TRACKS@,@STATE@
 local W=7 -- numbers per run: order, bank, slot, first row, rows, ticks per row, tempo
 local S,R,start,run,row,left,t,n,k,cur,bank
 -- a tempo and speed that make the engine's counter k give row r, if there are any
 local function ratio(k,r)
  if r==0 then return @TEMPO@,0 end
  if k<1 then return nil end
  for s=1,@TOPSPEED@ do
   local tp=(@TEMPO@*r*s+k-1)//k
   if tp<@LOWTEMPO@ then tp=@LOWTEMPO@ end
   if tp<=@HIGHTEMPO@ and k*tp*@SPEED@//s//@BEATTICKS@==r then return tp,s end
  end
 end
 local function setTrack(tr,tempo,speed,rows)
  local a=TRACKS+tr*@TRACKBYTES@+@TEMPOBYTE@
  poke(a,(tempo-@TEMPO@)&255) poke(a+1,rows) poke(a+2,(speed-@SPEED@)&255)
 end
 local function nextRow()
  t=t+R[run+5]*@MODTICKTEMPO@/R[run+6]
  row=row+1 left=left-1
  if left==0 then
   run=run+W
   if run>#R then run=V.loop and S.again*W+1 or nil end
   if run then row=R[run+3] left=R[run+4] end
  end
 end
 function V.play(song,order)
  song=song or 1
  S=V.songs[song] R=S.runs start=1
  for i=1,#R,W do
   if R[i]==order then start=i break end
  end
  V.song=song V.order=R[start] V.row=R[start+3] V.playing=true
 end
 function V.stop()
  music(-1)
  V.playing=false start=nil
 end
 function V.update()
  if not V.playing then return end
  if start then
   run=start start=nil
   row=R[run+3] left=R[run+4] t=0 n=0 k=0
   bank=R[run+1] cur=R[run+2]//@FRAMES@
   sync(@SYNCSFX@,S.sfx,false) sync(@SYNCMUSIC@,bank,false)
   music(cur,R[run+2]%@FRAMES@,0,true,true)
  end
  local played=false
  if math.floor(t+0.5)<=n then
   if not run then return V.stop() end
   local slot=R[run+2]
   local tr,fr=slot//@FRAMES@,slot%@FRAMES@
   if R[run+1]~=bank then
    bank=R[run+1] sync(@SYNCMUSIC@,bank,false)
   end
   if row==0 and k>300 then
    setTrack(tr,@TEMPO@,@SPEED@,@ROWS@)
    poke(STATE,tr) poke(STATE+1,(fr-1)&@LASTFRAME@) poke(STATE+2,255)
    cur=tr k=1 played=true
   else
    local tp,sp=ratio(k,row)
    if tp then
     setTrack(tr,tp,sp,0)
     poke(STATE,tr) poke(STATE+1,fr) poke(STATE+2,255)
     cur=tr k=k+1 played=true
    end
   end
   if played then
    V.order=R[run] V.row=row
    nextRow()
   end
  end
  if not played then
   if k>600 and math.floor(t+0.5)-n>40 then
    setTrack(cur,@TEMPO@,0,@ROWS@) k=1
   else
    setTrack(cur,@TEMPO@,0,0) k=k+1
   end
   poke(STATE+2,0)
  end
  n=n+1
 end
end
)LUA";

void AppendNumber(std::string& text, int value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

struct PlayerNumber {
    std::string_view name;
    int value;
    bool hex = false;  // written 0x1ABCD
};

// The largest speed a track's speed byte holds (a signed byte above the default).
constexpr int kLargestByteSpeed = 127 + kTicDefaultSpeed;

constexpr PlayerNumber kPlayerNumbers[] = {
    {"TRACKS", tic_ram::kTracks, true},
    {"STATE", tic_ram::kMusicState, true},
    {"TRACKBYTES", kTrackBytes},
    {"TEMPOBYTE", kTrackTempoByte},
    {"TEMPO", kTicDefaultTempo},
    {"SPEED", kTicDefaultSpeed},
    {"LOWTEMPO", kLowestTempo},
    {"HIGHTEMPO", kHighestTempo},
    {"TOPSPEED", kLargestByteSpeed},
    {"BEATTICKS", kTicksPerMinuteOverBeat},
    {"ROWS", kTicPatternRows},
    {"FRAMES", kTrackFrames},
    {"LASTFRAME", kTrackFrames - 1},
    {"SYNCSFX", kSyncSfx},
    {"SYNCMUSIC", kSyncMusic},
    {"MODTICKTEMPO", kTicksPerModuleTickAtTempoOne},
};

std::string Formatted(const PlayerNumber& number) {
    if (!number.hex) {
        std::string text;
        AppendNumber(text, number.value);
        return text;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%X", static_cast<unsigned>(number.value));
    return digits;
}

// kPlayerTemplate with its numbers written in.
const std::string& PlayerCode() {
    static const std::string code = [] {
        std::string made;
        std::size_t at = 0;
        while (at < kPlayerTemplate.size()) {
            const std::size_t open = kPlayerTemplate.find('@', at);
            if (open == std::string_view::npos) break;
            const std::size_t close = kPlayerTemplate.find('@', open + 1);
            const std::string_view name = kPlayerTemplate.substr(open + 1, close - open - 1);
            made += kPlayerTemplate.substr(at, open - at);
            const auto number = std::find_if(std::begin(kPlayerNumbers), std::end(kPlayerNumbers),
                                             [name](const PlayerNumber& n) { return n.name == name; });
            made += Formatted(*number);
            at = close + 1;
        }
        made += kPlayerTemplate.substr(at);
        return made;
    }();
    return code;
}


// The runs as the player reads them: the player code's W numbers each, in FlowRun's order.
std::string RunsTable(const std::vector<FlowRun>& runs) {
    std::string table = "{";
    int onLine = 0;
    for (const FlowRun& run : runs) {
        for (const int value : {run.order, run.bank, run.slot, run.firstRow, run.rowCount, run.ticks, run.tempo}) {
            AppendNumber(table, value);
            table += ',';
        }
        if (++onLine == 8) {
            table += "\n  ";
            onLine = 0;
        }
    }
    table += "}";
    return table;
}

std::string PrintableAscii(std::string_view text) {
    std::string shown;
    for (const char c : text) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    return shown;
}

}  // namespace

std::string LuaStringLiteral(std::string_view text) {
    std::string literal = "\"";
    for (const char c : PrintableAscii(text)) {
        if (c == '"' || c == '\\') literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

std::string PlayerBlock(const std::vector<PlayerSong>& songs) {
    std::string block(kPlayerStart);
    block += "\n-- Plays the songs with TIC-80's music engine, rows at the module's own times.\n";
    block += "-- Vantrel.play(song,order) starts song 1, 2... (from its first order, or from a module order),\n";
    block += "-- Vantrel.stop() silences it; call Vantrel.update() once in every TIC(). Vantrel.loop=false:\n";
    block += "-- a song stops at its end. Vantrel.playing, .song, .order and .row say what plays.\n";
    block += "Vantrel={\n songs={\n";
    for (const PlayerSong& song : songs) {
        block += " {title=" + LuaStringLiteral(song.title) + ",sfx=";
        AppendNumber(block, song.soundBank);
        block += ",again=";
        AppendNumber(block, song.loopRun);
        block += ",\n  runs=" + RunsTable(song.runs) + "},\n";
    }
    block += " },\n loop=true,playing=false,song=1,order=";
    AppendNumber(block, songs.empty() || songs.front().runs.empty() ? 0 : songs.front().runs.front().order);
    block += ",row=0,\n}\n";
    block += PlayerCode();
    block += kPlayerEnd;
    block += "\n";
    return block;
}

std::string PlayerProgram(const std::vector<PlayerSong>& songs) {
    const std::string title = PrintableAscii(songs.empty() ? std::string() : songs.front().title);
    std::string program = "-- title:  " + title + "\n-- author: exported by Vantrel\n";
    program += "-- desc:   the song of a MOD module\n-- script: lua\n\n";
    program += PlayerBlock(songs);
    program += R"LUA(
local started=false
function TIC()
 if not started then
  started=true
  -- a song already started (by a player that called Vantrel.play first) goes on
  if not Vantrel.playing then Vantrel.play(1) end
 end
 Vantrel.update()
 cls(0)
 print(Vantrel.songs[Vantrel.song].title,8,8,12)
 print("order "..Vantrel.order.."  row "..Vantrel.row,8,24,13)
end
)LUA";
    return program;
}

}  // namespace core
