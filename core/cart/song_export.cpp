#include "core/cart/song_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <span>
#include <string_view>

#include "core/cart/instruments.h"
#include "core/cart/lua_player.h"
#include "core/cart/row_encoder.h"
#include "core/cart/samples.h"
#include "core/cart/song_flow.h"
#include "core/convert/bit_strings.h"
#include "core/convert/tic_row.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"

namespace core {

namespace {

// TIC-80's own default palette (SWEETIE-16), so the cartridge looks like a new one.
constexpr std::string_view kDefaultPalette =
    "1a1c2c5d275db13e53ef7d57ffcd75a7f07038b76425717929366f3b5dc941a6f673eff7f4f4f494b0c2566c86333c57";

constexpr int kMaxCodeBytes = 65536;  // one code bank
int OrderTableOffset(const ModuleImage& image) { return DetectFormat(image).thirtyOneSamples ? 952 : 472; }

using PatternBytes = std::array<std::uint8_t, kPatternBytes>;

struct SlotPatterns {
    std::array<PatternBytes, kTicChannels> channels{};
};

using Column = std::array<PatternCell, kTicPatternRows>;

Column ColumnOf(const ModuleImage& image, int pattern, int channel) {
    Column column;
    for (int row = 0; row < kTicPatternRows; ++row) column[row] = CellAt(image, pattern, row, channel);
    return column;
}

// The four channels of a module pattern, from what they carry into it, each row at its time.
SlotPatterns EncodeSlot(const ModuleImage& image, int pattern, ChannelStates states, const SlotTiming& timing,
                        const RowEncoder& encoder, std::map<int, int>* notesPerSample) {
    SlotPatterns slot;
    for (int channel = 0; channel < kTicChannels; ++channel) {
        const Column column = ColumnOf(image, pattern, channel);
        ChannelState& state = states.channels[channel];
        for (int row = 0; row < kTicPatternRows; ++row) {
            const TicRow encoded = encoder.Encode(column, row, timing[row], state);
            if (notesPerSample && encoded.note >= kFirstNote) ++(*notesPerSample)[encoded.sfx];
            const auto bytes = PackTicRow(encoded);
            std::copy(bytes.begin(), bytes.end(), slot.channels[channel].begin() + row * kTicRowBytes);
        }
    }
    return slot;
}

bool IsEmpty(const PatternBytes& pattern) {
    return std::all_of(pattern.begin(), pattern.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::string Range(int first, int last) {
    return first == last ? "order " + std::to_string(first)
                         : "orders " + std::to_string(first) + " to " + std::to_string(last);
}

// The rows as runs; row `breakAt` starts a run of its own, so playback can loop to it.
std::vector<FlowRun> RunsOf(const std::vector<PlayedRow>& rows, int firstOrder, int breakAt, int& breakRun) {
    std::vector<FlowRun> runs;
    breakRun = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlayedRow& played = rows[i];
        const int slot = played.order - firstOrder;
        if (static_cast<int>(i) == breakAt) breakRun = static_cast<int>(runs.size());
        if (!runs.empty() && static_cast<int>(i) != breakAt) {
            FlowRun& last = runs.back();
            if (last.slot == slot && last.firstRow + last.rowCount == played.row && last.ticks == played.ticks &&
                last.tempo == played.tempo) {
                ++last.rowCount;
                continue;
            }
        }
        runs.push_back({slot, played.row, 1, played.ticks, played.tempo});
    }
    return runs;
}

}  // namespace

std::vector<std::string> ExportSummary::Lines() const {
    std::vector<std::string> lines;
    lines.push_back("Orders exported: " + std::to_string(OrdersExported()) + " of the song's " +
                    std::to_string(songLength) +
                    (OrdersExported() > 0 ? " (" + Range(firstOrder, lastOrder) + ")." : "."));
    lines.push_back("TIC-80 patterns used: " + std::to_string(patternsUsed) + " of " + std::to_string(kCartPatterns) + ".");
    lines.push_back("SFX made: " + std::to_string(sfxMade) + ", one per sample the song plays; waves made: " +
                    std::to_string(wavesMade) + " of 16" +
                    (samplesSharingWaves > 0 ? " (" + std::to_string(samplesSharingWaves) + " samples share a wave)."
                                             : "."));
    if (notesMovedIntoRange > 0)
        lines.push_back("Notes moved into TIC-80's octaves: " + std::to_string(notesMovedIntoRange) + ".");
    for (const std::string& sentence : leftOut) lines.push_back("Left out: " + sentence);
    const auto list = [](const std::map<std::string, int>& counts) {
        std::string text;
        for (const auto& [kind, count] : counts) text += (text.empty() ? "" : ", ") + kind + " x" + std::to_string(count);
        return text;
    };
    if (!effectsDropped.empty()) lines.push_back("Effects dropped (no TIC-80 equivalent): " + list(effectsDropped) + ".");
    if (!effectsApproximated.empty()) lines.push_back("Effects approximated: " + list(effectsApproximated) + ".");
    lines.insert(lines.end(), notes.begin(), notes.end());
    return lines;
}

namespace {

// The steps of one export, in the order ExportSong takes them; each fills its part of the result.
class SongExport {
public:
    SongExport(const ModuleImage& image, int firstOrder, int lastOrder, ExportResult& result)
        : m_image(image), m_first(firstOrder), m_last(lastOrder), m_result(result), m_summary(result.summary) {}

    // The song as libopenmpt plays it, or why it cannot be exported.
    std::optional<Failure> FollowTheSong();
    void MakeVoices();
    void TakeThePartAsked();
    void NoteEntryStates();
    void BuildPatterns();
    void BuildSounds();
    void SetTrackTimings();
    void WriteCode();

private:
    int PatternOf(int order) const { return m_image.At(m_orderTable + order); }
    int Slots() const { return m_last - m_first + 1; }

    const ModuleImage& m_image;
    const int m_first;
    int m_last;  // lowered to the last order kept once the patterns are built
    ExportResult& m_result;
    ExportSummary& m_summary;
    const int m_orderTable = OrderTableOffset(m_image);
    SongFlow m_flow;
    std::vector<Voice> m_voices;
    std::vector<PlayedRow> m_part;  // the rows the cartridge plays, in play order
    int m_loopRow = 0;              // where they play again from, an index in m_part
    std::vector<std::optional<ChannelStates>> m_entry;  // per slot, as the song first enters it
    std::vector<SlotTiming> m_timing;                   // per slot, each row's as the song first plays it
    std::map<int, int> m_notesPerSample;
};

std::optional<Failure> SongExport::FollowTheSong() {
    const auto fileSize = static_cast<std::size_t>(std::clamp<std::int32_t>(m_image.length, 0, kImageSize));
    FlowResult followed = FollowSong(std::span(m_image.bytes.data(), fileSize), std::min(m_image.songLength, kOrderEntries));
    if (followed.failure) return followed.failure;
    m_flow = std::move(followed.flow);
    if (!m_flow.followed)
        m_summary.notes.push_back("The song's flow could not be followed (" + m_flow.reason +
                                  "): its orders play one after another at speed 6 and 125 BPM.");
    return std::nullopt;
}

// Every sample slot's instrument, measured at the period the song plays it at most.
void SongExport::MakeVoices() {
    const std::vector<ModuleSample> samples = ReadSamples(m_image);
    std::map<int, std::map<int, int>> periodsPerSample;  // sample, period, notes
    for (int channel = 0; channel < kTicChannels; ++channel) {
        int sample = 0;
        for (int order = m_first; order <= m_last; ++order)
            for (int row = 0; row < kTicPatternRows; ++row) {
                const PatternCell cell = CellAt(m_image, PatternOf(order), row, channel);
                if (cell.sample >= 1 && cell.sample <= static_cast<int>(samples.size())) sample = cell.sample;
                if (cell.period > 0 && sample > 0) ++periodsPerSample[sample][cell.period];
            }
    }
    m_voices.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& periods = periodsPerSample[static_cast<int>(i) + 1];
        const auto mostUsed = std::max_element(periods.begin(), periods.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
        m_voices[i].instrument = MakeInstrument(samples[i], mostUsed == periods.end() ? 0 : mostUsed->first);
        m_voices[i].finetune = samples[i].finetune;
        m_voices[i].volume = samples[i].volume;
    }
}

// The flow inside the orders asked for, from the first time the song reaches the first of them
// until it leaves them.
void SongExport::TakeThePartAsked() {
    const auto start = std::find_if(m_flow.rows.begin(), m_flow.rows.end(),
                                    [&](const PlayedRow& played) { return played.order == m_first; });
    if (start == m_flow.rows.end()) {
        m_part = SequentialFlow(m_last + 1).rows;
        m_part.erase(m_part.begin(), m_part.begin() + m_first * kTicPatternRows);
        m_summary.notes.push_back("The song never plays order " + std::to_string(m_first) +
                                  ": the orders play one after another at speed 6 and 125 BPM.");
        return;
    }
    const auto end = std::find_if(start, m_flow.rows.end(), [&](const PlayedRow& played) {
        return played.order < m_first || played.order > m_last;
    });
    m_part.assign(start, end);
    const int startIndex = static_cast<int>(start - m_flow.rows.begin());
    if (end == m_flow.rows.end() && m_flow.loopRow >= startIndex) m_loopRow = m_flow.loopRow - startIndex;
}

// What each channel carries into an order (its sample, volume, effects in force, in the module
// and in TIC-80) the first time the song enters it, and the speed and tempo of every row of
// every order the first time the song plays it. A row the song never plays takes the timing of
// the row before it (in order and row sequence), 6 and 125 before any.
void SongExport::NoteEntryStates() {
    m_entry.assign(static_cast<std::size_t>(Slots()), std::nullopt);
    m_timing.assign(static_cast<std::size_t>(Slots()), SlotTiming{});
    std::vector<std::array<bool, kTicPatternRows>> timed(static_cast<std::size_t>(Slots()));
    const RowEncoder quiet(m_voices, nullptr);
    std::map<int, std::array<Column, kTicChannels>> columns;
    ChannelStates states;
    int lastOrder = -1;
    for (const PlayedRow& played : m_part) {
        const auto slot = static_cast<std::size_t>(played.order - m_first);
        if (!m_entry[slot])
            m_entry[slot] = states;
        else if (played.order != lastOrder)
            MergeHeld(*m_entry[slot], states);
        lastOrder = played.order;
        const Timing timing{played.speed, played.tempo};
        if (!timed[slot][played.row]) {
            m_timing[slot][played.row] = timing;
            timed[slot][played.row] = true;
        }
        const int pattern = PatternOf(played.order);
        auto found = columns.find(pattern);
        if (found == columns.end()) {
            std::array<Column, kTicChannels> four;
            for (int channel = 0; channel < kTicChannels; ++channel) four[channel] = ColumnOf(m_image, pattern, channel);
            found = columns.emplace(pattern, four).first;
        }
        for (int channel = 0; channel < kTicChannels; ++channel)
            quiet.Encode(found->second[channel], played.row, timing, states.channels[channel]);
    }
    // Where the song plays again from, it comes with what its end left.
    if (!m_part.empty() && m_loopRow < static_cast<int>(m_part.size()))
        if (auto& loopEntry = m_entry[static_cast<std::size_t>(m_part[m_loopRow].order - m_first)]) MergeHeld(*loopEntry, states);
    Timing known;
    for (std::size_t slot = 0; slot < m_timing.size(); ++slot)
        for (int row = 0; row < kTicPatternRows; ++row)
            if (timed[slot][row])
                known = m_timing[slot][row];
            else
                m_timing[slot][row] = known;
}

// Each order's four channel patterns, stored once when equal, until TIC-80's 60 are used; an
// order whose channels are all empty gets one empty pattern, so TIC-80 never ends a track there.
void SongExport::BuildPatterns() {
    std::map<PatternBytes, int> patternIds;
    Tally tally;
    int lastKept = m_first - 1;
    for (int order = m_first; order <= m_last; ++order) {
        const int slot = order - m_first;
        Tally slotTally;
        std::map<int, int> slotNotes;
        const SlotPatterns patterns = EncodeSlot(m_image, PatternOf(order), m_entry[slot].value_or(ChannelStates{}),
                                                 m_timing[slot], RowEncoder(m_voices, &slotTally), &slotNotes);
        const bool allEmpty = std::all_of(patterns.channels.begin(), patterns.channels.end(), IsEmpty);
        const auto stored = [&](int channel) { return !IsEmpty(patterns.channels[channel]) || (allEmpty && channel == 0); };
        std::set<PatternBytes> fresh;
        for (int channel = 0; channel < kTicChannels; ++channel)
            if (stored(channel) && !patternIds.count(patterns.channels[channel])) fresh.insert(patterns.channels[channel]);
        if (patternIds.size() + fresh.size() > static_cast<std::size_t>(kCartPatterns)) {
            m_summary.leftOut.push_back(Range(order, m_last) + ", as TIC-80 holds " + std::to_string(kCartPatterns) +
                                        " patterns and " + Range(m_first, order - 1) + " use " +
                                        std::to_string(patternIds.size()) + ".");
            break;
        }
        for (int channel = 0; channel < kTicChannels; ++channel) {
            const PatternBytes& pattern = patterns.channels[channel];
            if (stored(channel) && !patternIds.count(pattern)) {
                const int id = static_cast<int>(patternIds.size()) + 1;
                patternIds[pattern] = id;
                m_result.cart.banks[0].patterns[id - 1] = pattern;
            }
            SetFramePatternId(m_result.cart.banks[0].tracks[slot / kTrackFrames], slot % kTrackFrames, channel,
                              stored(channel) ? patternIds.at(pattern) : 0);
        }
        for (const auto& [kind, count] : slotTally.dropped) tally.dropped[kind] += count;
        for (const auto& [kind, count] : slotTally.approximated) tally.approximated[kind] += count;
        tally.movedIntoRange += slotTally.movedIntoRange;
        for (const auto& [sample, count] : slotNotes) m_notesPerSample[sample] += count;
        lastKept = order;
    }
    m_last = lastKept;
    m_summary.lastOrder = lastKept;
    m_summary.patternsUsed = static_cast<int>(patternIds.size());
    m_summary.effectsDropped = tally.dropped;
    m_summary.effectsApproximated = tally.approximated;
    m_summary.notesMovedIntoRange = tally.movedIntoRange;

    // The song stops where it would enter an order left out, and plays again from its start.
    const auto cut = std::find_if(m_part.begin(), m_part.end(), [&](const PlayedRow& p) { return p.order > m_last; });
    if (cut != m_part.end()) {
        m_part.erase(cut, m_part.end());
        m_loopRow = 0;
    }
}

// SFX n and its wave for every sample n the kept orders play, the most played first.
void SongExport::BuildSounds() {
    std::vector<int> used;
    for (const auto& [sample, count] : m_notesPerSample) used.push_back(sample);
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return m_notesPerSample[a] > m_notesPerSample[b]; });
    std::vector<Wave> waves;
    for (const int sample : used) waves.push_back(m_voices[sample - 1].instrument.wave);
    const WaveSharing sharing = ShareWaves(waves);
    for (std::size_t i = 0; i < sharing.waves.size(); ++i) m_result.cart.banks[0].waves[i] = WaveBytes(sharing.waves[i]);
    for (std::size_t i = 0; i < used.size(); ++i)
        m_result.cart.banks[0].sfx[used[i]] = SfxBytes(m_voices[used[i] - 1].instrument, sharing.waveOf[i]);
    m_summary.sfxMade = static_cast<int>(used.size());
    m_summary.wavesMade = static_cast<int>(sharing.waves.size());
    m_summary.samplesSharingWaves = sharing.shared;
}

// Each track's tempo and speed: the song's where it first plays in the track, so that TIC-80's
// editor plays a track about right on its own.
void SongExport::SetTrackTimings() {
    for (int track = 0; track <= (m_last - m_first) / kTrackFrames; ++track) {
        Timing timing = m_part.empty() ? Timing{} : Timing{m_part.front().speed, m_part.front().tempo};
        const auto first = std::find_if(m_part.begin(), m_part.end(),
                                        [&](const PlayedRow& p) { return (p.order - m_first) / kTrackFrames == track; });
        if (first != m_part.end()) timing = {first->speed, first->tempo};
        auto& bytes = m_result.cart.banks[0].tracks[track];
        bytes[kTrackTempoByte] = static_cast<std::uint8_t>(std::clamp(timing.tempo, 22, 277) - 150);
        bytes[kTrackRowsByte] = 0;
        bytes[kTrackSpeedByte] = static_cast<std::uint8_t>(std::clamp(timing.speed, 1, 31) - 6);
    }
}

// The player and its song, kept within one code bank, and TIC-80's default palette.
void SongExport::WriteCode() {
    PlayerSong& song = m_result.song;
    for (int i = 0; i < 20; ++i)
        if (const auto byte = m_image.At(i); byte != 0) song.title += static_cast<char>(byte);
    song.firstOrder = m_first;
    if (m_part.empty()) m_part.push_back({m_first, 0, 6, 125, 6});
    song.runs = RunsOf(m_part, m_first, m_loopRow, song.loopRun);
    const std::size_t allRuns = song.runs.size();
    m_result.cart.code = PlayerProgram(song);
    while (m_result.cart.code.size() > static_cast<std::size_t>(kMaxCodeBytes) && song.runs.size() > 1) {
        song.runs.resize(song.runs.size() * 9 / 10);
        song.loopRun = 0;
        m_result.cart.code = PlayerProgram(song);
    }
    if (song.runs.size() < allRuns)
        m_summary.leftOut.push_back("the song's flow after its first " + std::to_string(song.runs.size()) + " of " +
                                    std::to_string(allRuns) + " stretches, for the player's code to fit 64 KiB.");

    for (int i = 0; i < kPaletteBytes; ++i)
        m_result.cart.palette[i] =
            static_cast<std::uint8_t>(std::stoi(std::string(kDefaultPalette.substr(2 * i, 2)), nullptr, 16));
}

}  // namespace

ExportResult ExportSong(const ModuleImage& image, const ExportOptions& options) {
    ExportResult result;
    const int songLength = std::min(image.songLength, kOrderEntries);
    result.summary.songLength = image.songLength;
    if (songLength == 0) {
        result.failure = Failure{"The song is empty (song length 0): there is nothing to export."};
        return result;
    }
    const int firstOrder = options.firstOrder;
    const int lastOrder = options.lastOrder < 0 ? songLength - 1 : options.lastOrder;
    if (firstOrder < 0 || firstOrder > lastOrder || lastOrder >= songLength) {
        result.failure = Failure{"Orders " + std::to_string(firstOrder) + "-" + std::to_string(lastOrder) +
                                 " are not in the song, whose orders are 0-" + std::to_string(songLength - 1) + "."};
        return result;
    }
    result.summary.firstOrder = firstOrder;
    result.summary.ordersAsked = lastOrder - firstOrder + 1;

    SongExport steps(image, firstOrder, lastOrder, result);
    if (auto failure = steps.FollowTheSong()) {
        result.failure = std::move(failure);
        return result;
    }
    steps.MakeVoices();
    steps.TakeThePartAsked();
    steps.NoteEntryStates();
    steps.BuildPatterns();
    steps.BuildSounds();
    steps.SetTrackTimings();
    steps.WriteCode();
    return result;
}

}  // namespace core
