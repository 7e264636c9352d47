#include "core/cart/song_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <span>
#include <string_view>

#include "core/cart/instruments.h"
#include "core/cart/lua_player.h"
#include "core/cart/mod_folding.h"
#include "core/cart/note_sounds.h"
#include "core/cart/pitch_ranges.h"
#include "core/cart/row_encoder.h"
#include "core/cart/sample_balance.h"
#include "core/cart/samples.h"
#include "core/cart/song_cells.h"
#include "core/cart/song_flow.h"
#include "core/cart/voice_envelope.h"
#include "core/convert/bit_strings.h"
#include "core/convert/tic_row.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"

namespace core {

namespace {

struct SlotPatterns {
    std::array<PatternBytes, kTicChannels> channels{};
};

using Column = PatternColumn;
using FourColumns = std::array<Column, kTicChannels>;

TicRow LeftOut(TicRow row) {
    row.note = kNoteOff;
    row.octave = 0;
    row.sfx = 0;
    return row;
}

// The four channels of an order, from what they carry into it, each row at its time. A note of
// a sample chosen off becomes a note-off: it silences the channel as the sample's note would
// have cut the note before it. `sampleOfSfx`, when given, learns the sample each SFX number of
// the rows plays (a level copy's is its sample's).
SlotPatterns EncodeSlot(const FourColumns& columns, ChannelStates states, const SlotTiming& timing, const RowEncoder& encoder,
                        std::map<int, int>* notesPerSample, const std::set<int>& samplesOff = {},
                        std::map<int, int>* sampleOfSfx = nullptr) {
    SlotPatterns slot;
    for (int channel = 0; channel < kTicChannels; ++channel) {
        const Column& column = columns[channel];
        ChannelState& state = states.channels[channel];
        for (int row = 0; row < kTicPatternRows; ++row) {
            TicRow encoded = encoder.Encode(column, row, timing[row], state);
            // Counted as played, so that the samples' SFX and waves are shared as without the choice.
            if (notesPerSample && encoded.note >= kFirstNote) ++(*notesPerSample)[encoded.sfx];
            if (encoded.note >= kFirstNote) {
                if (sampleOfSfx) (*sampleOfSfx)[encoded.sfx] = state.module.sample;
                if (samplesOff.contains(state.module.sample)) encoded = LeftOut(encoded);
            }
            const auto bytes = PackTicRow(encoded);
            std::copy(bytes.begin(), bytes.end(), slot.channels[channel].begin() + row * kTicRowBytes);
        }
    }
    return slot;
}

constexpr std::array<int, kTicChannels> kFirstFourChannels{0, 1, 2, 3};

// The module with the chosen channels moved to channels 0 to 3 of every pattern, so that what
// reads channels 0 to 3 reads them; the other bytes as they are.
std::unique_ptr<ModuleImage> ChannelView(const ModuleImage& image, const std::array<int, kTicChannels>& channels) {
    auto view = std::make_unique<ModuleImage>(image);
    const PatternLayout& layout = image.layout;
    for (int pattern = 0; pattern <= image.highestPattern; ++pattern) {
        const std::size_t start = static_cast<std::size_t>(layout.firstPatternOffset) +
                                  static_cast<std::size_t>(pattern) * static_cast<std::size_t>(layout.PatternBytes());
        if (start + static_cast<std::size_t>(layout.PatternBytes()) > image.bytes.size()) break;
        for (int row = 0; row < kRowsPerPattern; ++row) {
            const std::size_t rowAt = start + static_cast<std::size_t>(row * layout.channels) * kCellBytes;
            for (int channel = 0; channel < kTicChannels; ++channel)
                std::copy_n(image.bytes.begin() + static_cast<std::ptrdiff_t>(rowAt + channels[channel] * kCellBytes), kCellBytes,
                            view->bytes.begin() + static_cast<std::ptrdiff_t>(rowAt + channel * kCellBytes));
        }
    }
    return view;
}

// The pitch of every period of another format's cells, from the frames a second it stands for:
// exact, where the period's digits are not (a period near 40 is half a semitone in 20).
void KnowPitches(const std::map<int, double>& rates, Voice& voice) {
    constexpr double kTunedToItsNote = 8363.0 / 65.40639;  // bytes a cycle of a sample at period 428 heard as C-2
    for (const auto& [period, rate] : rates) {
        const double cycle = voice.instrument.cycleBytes > 0 ? voice.instrument.cycleBytes : kTunedToItsNote;
        const double frequency = rate / cycle;
        const TicPitch pitch = NearestTicPitch(frequency);
        voice.pitchOfPeriod.emplace(period, TicPitchAt{pitch.note, pitch.octave, frequency, pitch.movedIntoRange});
    }
}

// What the conversion of another format's cells left out (`dropped`, of the cells the slot
// plays), and the kinds the encoder counted, in the format's own letters.
void NameInTheFormat(const SongCells& cells, const std::map<std::string, int>& dropped, Tally& tally) {
    for (const auto& [kind, count] : dropped) tally.dropped[kind] += count;
    if (cells.kindNames.empty()) return;
    for (auto* kinds : {&tally.dropped, &tally.approximated}) {
        std::map<std::string, int> named;
        for (const auto& [kind, count] : *kinds) {
            const auto found = cells.kindNames.find(kind);
            named[found == cells.kindNames.end() ? kind : found->second] += count;
        }
        *kinds = std::move(named);
    }
}

// The steps of one song's preparation, in the order PrepareSong takes them; each fills its part.
class SongExport {
public:
    // `firstOrder` and `lastOrder` count the cells' slots; `file` is the module's file, for its
    // flow; `image` is a MOD's as the chosen channels show it (null for other formats).
    SongExport(const SongCells& cells, std::span<const std::uint8_t> file, const ModuleImage* image, int firstOrder, int lastOrder,
               int sfxPerBank, SongParts& parts)
        : m_cells(cells), m_file(file), m_image(image), m_first(firstOrder), m_last(lastOrder), m_sfxPerBank(sfxPerBank),
          m_parts(parts), m_summary(parts.summary) {}

    // The song as libopenmpt plays it, or why it cannot be exported.
    std::optional<Failure> FollowTheSong(int longestPass);
    void MakeVoices(bool allChannels, const InstrumentChoices& choices);
    void TakeThePartAsked();
    void Fold();
    void NoteEntryStates();
    void TimeOneShots();
    void EncodeOrders();
    void CountChannelsLeftOut(const std::array<int, kTicChannels>& channels);

private:
    int Slots() const { return m_last - m_first + 1; }
    // The cell of a slot's row on a channel: of the four TIC-80 plays, or of the others (held when folding).
    PatternCell CellOf(int order, int row, int channel) const {
        if (channel < kTicChannels) return m_cells.slots[static_cast<std::size_t>(order)][channel][static_cast<std::size_t>(row)];
        if (static_cast<std::size_t>(order) >= m_cells.everyChannel.size()) return PatternCell{};
        const auto& columns = m_cells.everyChannel[static_cast<std::size_t>(order)];
        return channel < static_cast<int>(columns.size()) ? columns[channel][row] : PatternCell{};
    }
    // The four columns TIC-80 plays of an order: the folded ones, or the cells' four.
    FourColumns ColumnsOf(int order) const {
        return m_folded.empty() ? m_cells.slots[static_cast<std::size_t>(order)] : m_folded[static_cast<std::size_t>(order - m_first)];
    }

    const SongCells& m_cells;                    // the four channels TIC-80 plays, and every channel's notes
    const std::span<const std::uint8_t> m_file;  // for the song's flow
    const ModuleImage* m_image;                  // a MOD's, as the chosen channels show it; null for other formats
    const int m_first;
    const int m_last;
    const int m_sfxPerBank;
    SongParts& m_parts;
    ExportSummary& m_summary;
    SongFlow m_flow;
    std::vector<Voice> m_voices;
    std::unique_ptr<LevelCopies> m_copies;  // numbered after every sample the song's cells name
    std::set<int> m_samplesOff;              // chosen off: their notes are note-offs
    std::vector<Wave> m_foundWaves;          // before the choices; empty without any
    std::vector<Voice> m_foundVoices;        // before the choices; empty without any
    std::unique_ptr<NoteSounds> m_sounds;    // numbered with the level copies
    std::vector<RangeNotes> m_ranges;        // the one-shots' pitch ranges that want an SFX of their own, most notes first
    std::vector<int> m_mostUsedPeriods;      // per sample
    std::vector<double> m_scales;            // per sample, its levels' balance beside the others
    std::vector<PlayedRow> m_part;  // the rows the cartridge plays, in play order
    int m_loopRow = 0;              // where they play again from, an index in m_part
    std::vector<std::optional<ChannelStates>> m_entry;  // per slot, as the song first enters it
    std::vector<SlotTiming> m_timing;                   // per slot, each row's as the song first plays it
    std::vector<FourColumns> m_folded;                  // per slot, when every channel is folded into four
    std::vector<std::map<std::string, int>> m_foldedDropped;  // per slot, when folded: what the conversion left out of its cells
};

std::optional<Failure> SongExport::FollowTheSong(int longestPass) {
    const bool modFile = m_image != nullptr;
    FlowResult followed = modFile ? FollowSong(m_file, m_cells.orders, longestPass) : FollowModuleSong(m_file, m_cells.orders, longestPass);
    if (followed.failure) return followed.failure;
    m_flow = modFile || !followed.flow.followed ? std::move(followed.flow) : FlowInSlots(std::move(followed.flow), m_cells);
    if (!m_flow.followed)
        m_summary.notes.push_back("The song's flow could not be followed (" + m_flow.reason +
                                  "): its orders play one after another at speed 6 and 125 BPM.");
    return std::nullopt;
}

// Every sample slot's instrument, measured at the period the song plays it at most (on the four
// channels TIC-80 plays, or on all of them); and the sounds of sample offsets and retriggers,
// numbered with the level copies after the highest sample the orders name; then each voice as the
// musician chose it.
void SongExport::MakeVoices(bool allChannels, const InstrumentChoices& choices) {
    std::vector<ModuleSample> samples = m_cells.samples;
    std::vector<std::map<int, int>> periodsPerSample(samples.size() + 1);  // per sample (from 1): period, notes
    const int channels = allChannels ? m_cells.moduleChannels : kTicChannels;
    for (int channel = 0; channel < channels; ++channel) {
        int sample = 0;
        for (int order = m_first; order <= m_last; ++order)
            for (int row = 0; row < kTicPatternRows; ++row) {
                const PatternCell cell = CellOf(order, row, channel);
                if (cell.sample >= 1 && cell.sample <= static_cast<int>(samples.size())) sample = cell.sample;
                if (cell.period > 0 && sample > 0) ++periodsPerSample[sample][cell.period];
            }
    }
    int highestNamed = 0;
    for (int channel = 0; channel < channels; ++channel)
        for (int order = m_first; order <= m_last; ++order)
            for (int row = 0; row < kTicPatternRows; ++row) {
                const int sample = CellOf(order, row, channel).sample;
                if (sample <= static_cast<int>(samples.size())) highestNamed = std::max(highestNamed, sample);
            }
    m_copies = std::make_unique<LevelCopies>(highestNamed + 1, m_sfxPerBank - 1);
    m_voices.resize(samples.size());
    std::vector<int> mostUsedPeriods(samples.size(), 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& periods = periodsPerSample[i + 1];
        const auto mostUsed = std::max_element(periods.begin(), periods.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
        mostUsedPeriods[i] = mostUsed == periods.end() ? 0 : mostUsed->first;
        m_voices[i].instrument = MakeInstrument(samples[i], mostUsedPeriods[i]);
        m_voices[i].finetune = samples[i].finetune;
        m_voices[i].volume = m_cells.noteVolumes[i];
        m_voices[i].levelsVolume = m_cells.levelsVolumes[i];
        ShapeByEnvelope(m_cells.envelopes[i], m_voices[i].instrument);
        if (i < m_cells.releases.size()) m_voices[i].release = m_cells.releases[i];
        KnowPitches(m_cells.rates[i], m_voices[i]);
    }
    if (!choices.empty()) {
        m_foundVoices = m_voices;
        for (const Voice& voice : m_voices) m_foundWaves.push_back(voice.instrument.wave);
        // A choice names a MOD's sample, or an instrument (or sample) of another format: it
        // applies to every voice of it.
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto choice = choices.find(m_cells.owners[i]);
            if (choice == choices.end()) continue;
            Instrument& instrument = m_voices[i].instrument;
            instrument = ChosenInstrument(instrument, samples[i], choice->second);
            // A voice of another format knows its notes' pitches from its cycle: they follow a transposition.
            if (!m_cells.rates[i].empty()) {
                m_voices[i].pitchOfPeriod.clear();
                KnowPitches(m_cells.rates[i], m_voices[i]);
            }
            if (choice->second.kind == SoundKind::Off) m_samplesOff.insert(static_cast<int>(i) + 1);
        }
    }
    // The samples balanced beside one another as they were found, so that a choice for one sample
    // changes no other sample's level.
    std::vector<int> notes(samples.size(), 0);
    std::vector<Instrument> found;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        for (const auto& [period, count] : periodsPerSample[i + 1]) notes[i] += count;
        found.push_back((m_foundVoices.empty() ? m_voices : m_foundVoices)[i].instrument);
    }
    // Each sample's notes' starts as TIC-80 sounds them, at the periods the song plays it at.
    std::vector<std::vector<PlayedPeriod>> played(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Voice& voice = (m_foundVoices.empty() ? m_voices : m_foundVoices)[i];
        for (const auto& [period, count] : periodsPerSample[i + 1]) {
            const TicPitchAt pitch = PitchOf(period, voice);
            played[i].push_back({period, pitch.octave * kNotesPerOctave + pitch.note, count});
        }
    }
    const std::vector<double> scales = BalanceScales(samples, notes, found, played);
    for (std::size_t i = 0; i < samples.size(); ++i) ScaleLevels(m_voices[i].instrument, scales[i]);
    m_ranges = RangesPlayed(samples, periodsPerSample, mostUsedPeriods);
    m_mostUsedPeriods = mostUsedPeriods;
    m_scales = scales;
    // The sounds of offsets and retriggers are made from the voices as chosen.
    m_sounds = std::make_unique<NoteSounds>(std::move(samples), m_voices, std::move(mostUsedPeriods), *m_copies);
}

// One-shots timed for the pitch ranges their notes play in, the ranges of most notes first,
// taking at most half the bank's numbers left after the samples and the SFX that following the
// song made (level copies, the sounds of offsets and retriggers): the other half stays for the
// copies at other levels that the range's notes ask for. A sample the musician chose a sound for
// is timed so too, with the wave and pitch chosen.
void SongExport::TimeOneShots() {
    const int room = (m_sfxPerBank - m_copies->FirstNumber() - static_cast<int>(m_copies->Made().size())) / 2;
    int made = 0;
    for (const RangeNotes& range : m_ranges) {
        if (made >= room) break;
        const auto i = static_cast<std::size_t>(range.sample - 1);
        const int period = RangePeriod(m_cells.samples[i], range.range, m_mostUsedPeriods[i]);
        Instrument timed = InstrumentAt(m_cells.samples[i], m_voices[i].instrument, period);
        ShapeByEnvelope(m_cells.envelopes[i], timed);
        ScaleLevels(timed, m_scales[i]);
        if (!m_sounds->AddRange(range.sample, range.range, timed, period)) break;
        ++made;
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

// Every module channel's notes folded into four columns per order.
void SongExport::Fold() {
    // The notes compete as the samples were found, so that a choice moves no other sample's notes.
    ModuleFolding folding = FoldModule(m_cells, m_part, m_first, m_last, m_foundVoices.empty() ? m_voices : m_foundVoices);
    m_folded = std::move(folding.orders);
    // What converting another format's cells left out, of the cells the folded columns take.
    if (!m_cells.droppedAt.empty()) {
        m_foldedDropped.resize(m_folded.size());
        for (std::size_t slot = 0; slot < m_folded.size(); ++slot)
            for (const auto& column : folding.sourceChannels[slot])
                for (int row = 0; row < kTicPatternRows; ++row) {
                    if (column[row] < 0) continue;
                    const auto found = m_cells.droppedAt.find({m_first + static_cast<int>(slot), column[row], row});
                    if (found == m_cells.droppedAt.end()) continue;
                    for (const auto& [kind, count] : found->second) m_foldedDropped[slot][kind] += count;
                }
    }
    // The voices named as the musician knows them: a MOD's or S3M's sample, an XM's or IT's instrument.
    const auto owner = [&](int voice) {
        return voice >= 1 && voice <= static_cast<int>(m_cells.owners.size()) ? m_cells.owners[static_cast<std::size_t>(voice - 1)] : voice;
    };
    m_summary.folded = true;
    m_summary.foldedChannels = std::move(folding.channels);
    m_summary.notesDroppedByRole = std::move(folding.droppedByRole);
    for (const auto& [voice, shapes] : folding.chords)
        for (const auto& [shape, count] : shapes) m_summary.chordsMade[owner(voice)][shape] += count;
    m_summary.chordOwner = m_cells.ownerWord;
    m_summary.channelsLeftOut = std::move(folding.channelsLeftOut);
    std::map<int, int> tonesLeftOut;
    for (const auto& [voice, count] : folding.tonesLeftOut) tonesLeftOut[owner(voice)] += count;
    if (!tonesLeftOut.empty()) {
        std::string samples;
        int notes = 0;
        for (const auto& [sample, count] : tonesLeftOut) {
            samples += (samples.empty() ? "" : ", ") + std::to_string(sample);
            notes += count;
        }
        m_summary.leftOut.push_back("the notes of " + m_cells.ownerWord + (tonesLeftOut.size() > 1 ? "s " : " ") + samples + " (" +
                                    std::to_string(notes) + (notes == 1 ? " note" : " notes") +
                                    "): looped, less than half of their sound repeats with the cycle found, and one TIC-80 wave "
                                    "would hold a steady pitch the module never has.");
    }
}

// What each channel carries into an order (its sample, volume, effects in force, in the module
// and in TIC-80) the first time the song enters it, and the speed and tempo of every row of
// every order the first time the song plays it. A row the song never plays takes the timing of
// the row before it (in order and row sequence), 6 and 125 before any.
void SongExport::NoteEntryStates() {
    m_entry.assign(static_cast<std::size_t>(Slots()), std::nullopt);
    m_timing.assign(static_cast<std::size_t>(Slots()), SlotTiming{});
    std::vector<std::array<bool, kTicPatternRows>> timed(static_cast<std::size_t>(Slots()));
    const RowEncoder quiet(m_voices, nullptr, m_copies.get(), m_sounds.get());
    std::map<int, FourColumns> columns;  // by order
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
        auto found = columns.find(played.order);
        if (found == columns.end()) found = columns.emplace(played.order, ColumnsOf(played.order)).first;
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

// Each order's four channel patterns with what encoding them dropped, approximated and moved.
void SongExport::EncodeOrders() {
    std::map<int, int> sampleOfSfx;
    for (int order = m_first; order <= m_last; ++order) {
        const int slot = order - m_first;
        SongSlot encoded;
        encoded.order = order;
        const SlotPatterns patterns =
            EncodeSlot(ColumnsOf(order), m_entry[slot].value_or(ChannelStates{}), m_timing[slot],
                       RowEncoder(m_voices, &encoded.tally, m_copies.get(), m_sounds.get()), &encoded.notesPerSample, m_samplesOff,
                       &sampleOfSfx);
        encoded.channels = patterns.channels;
        NameInTheFormat(m_cells, m_foldedDropped.empty() ? m_cells.dropped[static_cast<std::size_t>(order)] : m_foldedDropped[slot],
                        encoded.tally);
        m_parts.orders.push_back(std::move(encoded));
    }
    m_parts.rows = std::move(m_part);
    m_parts.loopRow = m_loopRow;
    for (const Voice& voice : m_voices) m_parts.instruments.push_back(voice.instrument);
    const std::vector<Instrument>& copies = m_copies->Made();
    if (!copies.empty()) {
        const auto first = static_cast<std::size_t>(m_copies->FirstNumber() - 1);
        m_parts.instruments.resize(std::max(m_parts.instruments.size(), first + copies.size()));
        std::copy(copies.begin(), copies.end(), m_parts.instruments.begin() + static_cast<std::ptrdiff_t>(first));
        m_parts.firstLevelCopy = m_copies->FirstNumber();
        m_parts.effectSounds = m_sounds->Numbers();
        m_parts.rangeSounds = m_sounds->RangeNumbers();
    }
    // A level copy, or an offset's or a retrigger's sound, was found with its sample's wave.
    if (!m_foundWaves.empty()) {
        m_parts.foundWaves = m_foundWaves;
        m_parts.foundWaves.resize(m_parts.instruments.size());
        for (std::size_t i = 0; i < m_parts.instruments.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            if (m_parts.firstLevelCopy == 0 || number < m_parts.firstLevelCopy) continue;
            const auto base = sampleOfSfx.find(number);
            const bool known = base != sampleOfSfx.end() && base->second >= 1 && base->second <= static_cast<int>(m_foundWaves.size());
            m_parts.foundWaves[i] = known ? m_foundWaves[static_cast<std::size_t>(base->second - 1)] : m_parts.instruments[i].wave;
        }
    }
    m_parts.title = m_cells.title;
}

// The module channels no TIC-80 channel plays, with the notes they hold in the orders asked for.
void SongExport::CountChannelsLeftOut(const std::array<int, kTicChannels>& channels) {
    for (int channel = 0; channel < m_cells.moduleChannels; ++channel) {
        if (std::find(channels.begin(), channels.end(), channel) != channels.end()) continue;
        int notes = 0;
        for (int order = m_first; order <= m_last; ++order)
            notes += m_cells.notesPerChannel[static_cast<std::size_t>(order)][static_cast<std::size_t>(channel)];
        m_summary.channelsLeftOut.push_back("channel " + std::to_string(channel) + " (" + std::to_string(notes) +
                                            (notes == 1 ? " note)" : " notes)"));
    }
}

}  // namespace

bool Folds(const ExportOptions& options, int moduleChannels) { return options.fold && moduleChannels > kTicChannels; }

std::optional<std::string> ChannelsProblem(const std::array<int, kTicChannels>& channels, int moduleChannels) {
    for (int i = 0; i < kTicChannels; ++i) {
        if (channels[i] < 0 || channels[i] >= moduleChannels)
            return "the module has " + std::to_string(moduleChannels) + " channels (0 to " + std::to_string(moduleChannels - 1) +
                   "), not channel " + std::to_string(channels[i]);
        if (std::find(channels.begin(), channels.begin() + i, channels[i]) != channels.begin() + i)
            return "channel " + std::to_string(channels[i]) + " is named twice";
    }
    return std::nullopt;
}

namespace {

// The order range asked for in a song of `songLength` orders, or why it is not one.
std::optional<Failure> OrdersProblem(const ExportOptions& options, int songLength, int& firstOrder, int& lastOrder) {
    if (songLength == 0) return Failure{"The song is empty (song length 0): there is nothing to export."};
    firstOrder = options.firstOrder;
    lastOrder = options.lastOrder < 0 ? songLength - 1 : options.lastOrder;
    if (firstOrder < 0 || firstOrder > lastOrder || lastOrder >= songLength)
        return Failure{"Orders " + std::to_string(firstOrder) + "-" + std::to_string(lastOrder) +
                       " are not in the song, whose orders are 0-" + std::to_string(songLength - 1) + "."};
    return std::nullopt;
}

// The numbers of a count's keys, runs of three or more as ranges: "5, 7 and 9 to 12".
std::string NumbersOf(const std::map<int, int>& counts) {
    std::vector<std::string> parts;
    for (auto at = counts.begin(); at != counts.end();) {
        auto end = std::next(at);
        int last = at->first;
        while (end != counts.end() && end->first == last + 1) last = (end++)->first;
        if (last - at->first >= 2) {
            parts.push_back(std::to_string(at->first) + " to " + std::to_string(last));
        } else {
            for (auto k = at; k != end; ++k) parts.push_back(std::to_string(k->first));
        }
        at = end;
    }
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

// What became of the notes of instrument and sample pairs that got no voice of their own.
void SayWhatThePairsPastTheVoicesPlay(const SongCells& cells, ExportSummary& summary) {
    const auto notes = [](const std::map<int, int>& counts) {
        int sum = 0;
        for (const auto& [owner, count] : counts) sum += count;
        return sum;
    };
    const auto whose = [&](const std::map<int, int>& counts) {
        const std::string& kind = cells.ownerWord;
        return (counts.size() == 1 ? kind + " " : kind + "s ") + NumbersOf(counts);
    };
    const std::string past = "of instrument and sample pairs past the " + std::to_string(cells.samples.size()) +
                             " SFX a bank holds for a song (the most played pairs have them)";
    if (const int merged = notes(cells.notesOnOtherVoicesOf); merged > 0)
        summary.notes.push_back(std::to_string(merged) + (merged == 1 ? " note " : " notes ") + past + " play the SFX of the same sample under another instrument: " +
                                whose(cells.notesOnOtherVoicesOf) + ".");
    if (const int left = notes(cells.notesLeftOutOf); left > 0)
        summary.leftOut.push_back(std::to_string(left) + (left == 1 ? " note " : " notes ") + past + ", each ending the note before it: " +
                                  whose(cells.notesLeftOutOf) + ".");
}

// The steps of PrepareSong once the cells are read; `firstOrder` and `lastOrder` count module
// orders, `image` is a MOD's (null for other formats).
void PrepareCells(const SongCells& cells, std::span<const std::uint8_t> file, const ModuleImage* image, bool fold,
                  const ExportOptions& options, int firstOrder, int lastOrder, int sfxPerBank, PreparedSong& prepared) {
    ExportSummary& summary = prepared.parts.summary;
    const int firstSlot = cells.firstSlotOfOrder[static_cast<std::size_t>(firstOrder)];
    const int lastSlot = cells.firstSlotOfOrder[static_cast<std::size_t>(lastOrder) + 1] - 1;
    if (lastSlot < firstSlot) {
        prepared.failure = Failure{"Orders " + std::to_string(firstOrder) + "-" + std::to_string(lastOrder) +
                                   " play no pattern: there is nothing to export."};
        return;
    }
    summary.firstOrder = firstSlot;
    summary.lastOrder = lastSlot;
    summary.ordersAsked = lastSlot - firstSlot + 1;
    if (!image) summary.songLength = cells.Slots();
    if (!image) SayWhatThePairsPastTheVoicesPlay(cells, summary);
    summary.offsetCommand = cells.offsetLetters;
    summary.retriggerCommand = cells.retriggerLetters;
    summary.delayCommand = cells.delayLetters;
    summary.sfxPerInstrumentSample = cells.ownerWord == "instrument";
    if (!image && cells.Slots() != cells.orders) {
        summary.notes.push_back("Its " + std::to_string(cells.orders) + " orders are " + std::to_string(cells.Slots()) +
                                " TIC-80 patterns of up to 64 rows (a longer pattern goes on in the next), counted as orders here.");
    }

    SongExport steps(cells, file, image, firstSlot, lastSlot, sfxPerBank, prepared.parts);
    if (auto failure = steps.FollowTheSong(options.longestPass)) {
        prepared.failure = std::move(failure);
        return;
    }
    steps.MakeVoices(fold, options.instruments);
    steps.TakeThePartAsked();
    if (fold) steps.Fold();
    steps.NoteEntryStates();
    steps.TimeOneShots();
    steps.EncodeOrders();
    if (!fold) steps.CountChannelsLeftOut(options.channels);
}

}  // namespace

PreparedSong PrepareSong(const ModuleImage& image, const ExportOptions& options, int sfxPerBank) {
    PreparedSong prepared;
    const int songLength = std::min(image.songLength, kOrderEntries);
    prepared.parts.summary.songLength = image.songLength;
    int firstOrder = 0;
    int lastOrder = 0;
    if ((prepared.failure = OrdersProblem(options, songLength, firstOrder, lastOrder))) return prepared;
    const bool fold = Folds(options, image.layout.channels);
    std::unique_ptr<ModuleImage> view;
    if (!fold && options.channels != kFirstFourChannels) {
        if (const auto problem = ChannelsProblem(options.channels, image.layout.channels)) {
            prepared.failure = Failure{"The channels asked for do not suit the module: " + *problem + "."};
            return prepared;
        }
        view = ChannelView(image, options.channels);
    }
    const ModuleImage& shown = view ? *view : image;
    const SongCells cells = CellsOfImage(image, shown, fold);
    const auto fileSize = static_cast<std::size_t>(std::clamp<std::int32_t>(image.length, 0, kImageSize));
    PrepareCells(cells, std::span(image.bytes.data(), fileSize), &shown, fold, options, firstOrder, lastOrder, sfxPerBank, prepared);
    return prepared;
}

PreparedSong PrepareSong(const ModuleFile& module, const ExportOptions& options, int sfxPerBank) {
    PreparedSong prepared;
    const bool fold = Folds(options, module.channels);
    const SongCells cells = CellsOfModel(*module.model, fold ? kFirstFourChannels : options.channels, sfxPerBank - 1, fold,
                                         options.panPercent);
    int firstOrder = 0;
    int lastOrder = 0;
    if ((prepared.failure = OrdersProblem(options, cells.orders, firstOrder, lastOrder))) return prepared;
    if (!fold && options.channels != kFirstFourChannels)
        if (const auto problem = ChannelsProblem(options.channels, module.channels)) {
            prepared.failure = Failure{"The channels asked for do not suit the module: " + *problem + "."};
            return prepared;
        }
    PrepareCells(cells, module.bytes, nullptr, fold, options, firstOrder, lastOrder, sfxPerBank, prepared);
    return prepared;
}

ExportResult ExportSong(const ModuleFile& module, const ExportOptions& options) {
    return ExportSongs({{.name = "the module", .options = options, .module = &module}});
}

ExportResult ExportSong(const ModuleImage& image, const ExportOptions& options) {
    return ExportSongs({{.name = "the module", .image = &image, .options = options}});
}

ExportResult ExportSongs(const std::vector<SongSource>& songs, const CartCapacity& capacity) {
    std::vector<SongParts> parts;
    for (const SongSource& song : songs) {
        PreparedSong prepared =
            song.module ? PrepareSong(*song.module, song.options, std::min(capacity.sfx, kCartSfx))
                        : PrepareSong(*song.image, song.options, std::min(capacity.sfx, kCartSfx));
        if (prepared.failure) {
            ExportResult failed;
            failed.failure = songs.size() == 1 ? std::move(prepared.failure)
                                               : Failure{song.name + ": " + prepared.failure->message};
            return failed;
        }
        prepared.parts.summary.name = song.name;
        parts.push_back(std::move(prepared.parts));
    }
    return PackSongs(std::move(parts), capacity);
}

}  // namespace core
