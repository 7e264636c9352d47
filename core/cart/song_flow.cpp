/*
 * Turns a module file into the rows heard in one pass, each with its speed, tempo and measured
 * length in ticks. FollowFile loads the bytes, falls back to SequentialFlow when that fails, can
 * refuse formats outside the MOD family, and otherwise hands the module to Follow. Follow reads
 * audio it throws away and watches the reported position change, with the count of samples read as
 * its clock. The module holds the playback position, so the order of reads and queries matters.
 */
#include "core/cart/song_flow.h"

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>

#include <cmath>
#include <memory>
#include <string_view>

namespace core {

namespace {

// The song is played four times as fast as written, at libopenmpt's lowest rate: the shortest
// tick (2.5 / 255 s) is then 19.6 samples, and a row's end is found to within 4 samples.
constexpr int kSampleRate = 8000;
constexpr double kTempoFactor = 4.0;
// Must stay well under half the shortest tick, or the rounding to whole ticks in Follow could come
// out one off.
constexpr int kStepSamples = 4;
constexpr int kDefaultSpeed = 6;
constexpr int kDefaultTempo = 125;

struct ModuleDeleter {
    void operator()(openmpt_module_ext* module) const { openmpt_module_ext_destroy(module); }
};
using ModulePtr = std::unique_ptr<openmpt_module_ext, ModuleDeleter>;

// libopenmpt's metadata strings are its own allocations.
std::string Metadata(openmpt_module* module, const char* key) {
    const char* value = openmpt_module_get_metadata(module, key);
    // Copied before the library's string is freed; null becomes empty, since a std::string cannot
    // be built from null.
    std::string text = value ? value : "";
    openmpt_free_string(value);
    return text;
}

// The MOD family as libopenmpt names it: ProTracker and its multi-channel and 15-sample kin.
bool IsModFormat(std::string_view type) { return type == "mod" || type == "stk" || type == "m15"; }

// Tempo 125 gives 8000 * 2.5 / 500 = 40 samples. Callers keep tempo at 1 or more, so it never
// divides by zero.
double SamplesPerTick(int tempo) { return kSampleRate * 2.5 / (tempo * kTempoFactor); }

struct Position {
    int order = -1;
    int row = -1;
    bool operator==(const Position&) const = default;
};

// Plays the module without sound, some samples at a time; a short read marks the song's end.
class SilentPlayer {
public:
    explicit SilentPlayer(openmpt_module* module) : m_module(module) {}

    // Returns the samples really rendered, fewer than asked when the song ends, so the caller's
    // clock stays exact. 10000 samples are read as 4096, 4096 and 1808.
    long long Advance(long long samples) {
        long long done = 0;
        while (samples > 0) {
            const auto want = static_cast<std::size_t>(std::min<long long>(samples, kBuffer));
            const std::size_t got = openmpt_module_read_float_mono(m_module, kSampleRate, want, m_buffer);
            done += static_cast<long long>(got);
            samples -= static_cast<long long>(got);
            if (got < want) {
                m_ended = true;
                break;
            }
        }
        return done;
    }
    Position Now() const {
        return {openmpt_module_get_current_order(m_module), openmpt_module_get_current_row(m_module)};
    }
    bool Ended() const { return m_ended; }
    // Clears the flag only; the module keeps its position, and the next read goes on from there.
    void Restart() { m_ended = false; }

private:
    static constexpr int kBuffer = 4096;
    // Borrowed: the module must outlive the player.
    openmpt_module* m_module;
    float m_buffer[kBuffer];
    bool m_ended = false;
};

// Without the interactive interface the channels stay unmuted and following still works, as the
// buffer's contents are never used.
void SilenceChannels(openmpt_module_ext* module) {
    openmpt_module_ext_interface_interactive interactive{};
    if (!openmpt_module_ext_get_interface(module, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                          sizeof interactive))
        return;
    const int channels = openmpt_module_get_num_channels(openmpt_module_ext_get_module(module));
    for (int channel = 0; channel < channels; ++channel) interactive.set_channel_mute_status(module, channel, 1);
}

SongFlow Follow(openmpt_module_ext* extended, int longestPass) {
    openmpt_module* module = openmpt_module_ext_get_module(extended);
    SilenceChannels(extended);
    // At the song's end a read comes back short, and the next one goes on where the song loops.
    openmpt_module_ctl_set_text(module, "play.at_end", "continue");
    // The same factor as in SamplesPerTick; if the two differed, every tick count would be wrong.
    openmpt_module_ctl_set_floatingpoint(module, "play.tempo_factor", kTempoFactor);

    SongFlow flow;
    flow.followed = true;
    SilentPlayer player(module);
    // One sample is read first so that the opening row has begun before its position, speed and
    // tempo are asked for.
    long long clock = player.Advance(1);
    Position current = player.Now();
    long long rowStart = clock;
    int speed = openmpt_module_get_current_speed(module);
    int tempo = std::max(1, openmpt_module_get_current_tempo(module));

    while (true) {
        // The row lasts at least `speed` ticks: skip most of them at once, then step to its end.
        const auto least = static_cast<long long>(speed * SamplesPerTick(tempo)) - 2 * kStepSamples;
        // At speed 6 and tempo 125 this skips 232 of the row's 240 samples. The 8 held back allow
        // for a rowStart noted up to a step late; without them the jump could run into the next
        // row.
        if (least > 0) clock += player.Advance(least);
        while (!player.Ended() && player.Now() == current) clock += player.Advance(kStepSamples);

        // At tempo 125, 480 samples make 12 ticks, which at speed 6 means a delay of one more
        // row's length. A row cut short by the song's end still counts as one tick.
        const int ticks = std::max(1, static_cast<int>(std::lround((clock - rowStart) / SamplesPerTick(tempo))));
        flow.rows.push_back({current.order, current.row, speed, tempo, ticks});
        if (player.Ended() || flow.rows.size() >= static_cast<std::size_t>(longestPass)) break;

        // Read before any further advance, while the new row has only just begun.
        current = player.Now();
        rowStart = clock;
        speed = openmpt_module_get_current_speed(module);
        tempo = std::max(1, openmpt_module_get_current_tempo(module));
    }
    if (player.Ended()) {
        player.Restart();
        // This read carries playback past the end, so the position then reported is where the song
        // loops.
        player.Advance(1);
        const Position loop = player.Now();
        for (std::size_t i = 0; i < flow.rows.size(); ++i)
            if (flow.rows[i].order == loop.order && flow.rows[i].row == loop.row) {
                // The first match wins: a loop to order 2, row 0 after two full 64-row orders
                // gives 128. With no match, or a pass cut at longestPass, it stays 0.
                flow.loopRow = static_cast<int>(i);
                break;
            }
    }
    return flow;
}

}  // namespace

// `followed` stays false, which marks the result as a fallback. A length of 2 gives 128 rows, 0
// gives none.
SongFlow SequentialFlow(int songLength) {
    SongFlow flow;
    for (int order = 0; order < songLength; ++order)
        for (int row = 0; row < 64; ++row)
            flow.rows.push_back({order, row, kDefaultSpeed, kDefaultTempo, kDefaultSpeed});
    return flow;
}

namespace {

FlowResult FollowFile(std::span<const std::uint8_t> file, int songLength, int longestPass, bool onlyMod) {
    // Only positions and timing are needed, so sample data is not loaded. The null pair ends the
    // list.
    const openmpt_module_initial_ctl controls[] = {
        {"load.skip_samples", "1"}, {"load.skip_plugins", "1"}, {"load.skip_subsongs_init", "1"}, {nullptr, nullptr}};
    int error = 0;
    const char* errorText = nullptr;
    ModulePtr module(openmpt_module_ext_create_from_memory(file.data(), file.size(), openmpt_log_func_silent, nullptr,
                                                            openmpt_error_func_ignore, nullptr, &error, &errorText,
                                                            controls));
    if (!module) {
        FlowResult fallback{SequentialFlow(songLength), std::nullopt};
        fallback.flow.reason = std::string("libopenmpt cannot play it") + (errorText ? std::string(": ") + errorText : "");
        // Freed only now, after its text has been copied into `reason`.
        openmpt_free_string(errorText);
        return fallback;
    }
    openmpt_module* plain = openmpt_module_ext_get_module(module.get());
    const std::string type = Metadata(plain, "type");
    if (onlyMod && !IsModFormat(type)) {
        const std::string name = Metadata(plain, "type_long");
        return {{}, Failure{"it is a module of another format (" + (name.empty() ? type : name) + "), not a MOD module"}};
    }
    // At least 1, because a negative limit would become a huge unsigned one in Follow and never
    // stop an endless song.
    return {Follow(module.get(), std::max(1, longestPass)), std::nullopt};
}

}  // namespace

FlowResult FollowSong(std::span<const std::uint8_t> file, int songLength, int longestPass) {
    return FollowFile(file, songLength, longestPass, true);
}

FlowResult FollowModuleSong(std::span<const std::uint8_t> file, int songLength, int longestPass) {
    return FollowFile(file, songLength, longestPass, false);
}

}  // namespace core
