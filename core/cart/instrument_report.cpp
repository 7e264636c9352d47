/*
 * Lists the samples or instruments a song plays, and tells what the cartridge makes of each under
 * a given choice. The song is first prepared as for an export but without any choices, which
 * yields the note counts and the instruments as found. The module's cells are then read again to
 * find the period each one plays most. One path works on a module image by sample number, the
 * other on a module model by voice, merging voices under the number that owns them. Each resulting
 * entry can then be reported with a choice applied, without preparing the song again.
 */
#include "core/cart/instrument_report.h"

#include <algorithm>
#include <map>

#include "core/cart/row_encoder.h"
#include "core/cart/song_cells.h"
#include "core/module/load_module.h"
#include "core/module/module_model.h"
#include "core/module/pattern_view.h"

namespace core {

namespace {

// Notes per period of each sample on the given channels of the orders, each note with the
// channel's last sample number, as the export measures its instruments.
std::map<int, std::map<int, int>> PeriodsPerSample(const ModuleImage& image, const std::vector<int>& channels, int firstOrder,
                                                   int lastOrder, int sampleSlots) {
    std::map<int, std::map<int, int>> periods;
    for (const int channel : channels) {
        // The last number carries over from row to row and order to order but starts anew on each
        // channel. Notes before a channel's first number are not counted, and a number outside the
        // slots leaves the previous one in force.
        int sample = 0;
        for (int order = firstOrder; order <= lastOrder; ++order)
            for (int row = 0; row < kTicPatternRows; ++row) {
                const PatternCell cell = CellAt(image, PatternAtOrder(image, order), row, channel);
                if (cell.sample >= 1 && cell.sample <= sampleSlots) sample = cell.sample;
                if (cell.period > 0 && sample > 0) ++periods[sample][cell.period];
            }
    }
    return periods;
}

}  // namespace

SongSamples SamplesOfSong(const ModuleImage& image, const ExportOptions& options) {
    ExportOptions asFound = options;
    // With the choices left in, the instruments would come back already altered, and a sample set
    // to Off would have lost its notes and be missing from the list.
    asFound.instruments.clear();
    PreparedSong prepared = PrepareSong(image, asFound);
    SongSamples song;
    if (prepared.failure) {
        song.failure = std::move(prepared.failure);
        return song;
    }
    // The samples are those whose notes the cartridge holds; their most played period is found
    // on the channels the cartridge takes (all of them when it folds them), or on any channel.
    std::map<int, int> notes;
    // The counts are per order, so a sample's total is their sum over the orders exported.
    for (const SongSlot& slot : prepared.parts.orders)
        for (const auto& [sample, count] : slot.notesPerSample) notes[sample] += count;
    const std::vector<ModuleSample> samples = ReadSamples(image);
    const int slots = static_cast<int>(samples.size());
    // Taken from the prepared song rather than the options, so the periods are counted over the
    // orders really exported.
    const int lastOrder = prepared.parts.summary.lastOrder;
    std::vector<int> everyChannel(static_cast<std::size_t>(image.layout.channels));
    for (int channel = 0; channel < image.layout.channels; ++channel) everyChannel[static_cast<std::size_t>(channel)] = channel;
    const auto anywhere = PeriodsPerSample(image, everyChannel, options.firstOrder, lastOrder, slots);
    const auto chosen = options.fold ? anywhere
                                     : PeriodsPerSample(image, {options.channels.begin(), options.channels.end()},
                                                        options.firstOrder, lastOrder, slots);
    for (const auto& [number, count] : notes) {
        // Guards the subscripts below, which use number - 1.
        if (number < 1 || number > slots) continue;
        SongSample played{.number = number, .sample = samples[static_cast<std::size_t>(number - 1)], .notes = count};
        // A sample with no counted note on the chosen channels falls back to its periods on any
        // channel.
        const auto& periods = chosen.contains(number) ? chosen : anywhere;
        const auto found = periods.find(number);
        int most = 0;
        if (found != periods.end())
            for (const auto& [period, times] : found->second)
                if (times > most) {
                    most = times;
                    played.mostUsedPeriod = period;
                }
        played.found = prepared.parts.instruments[static_cast<std::size_t>(number - 1)];
        song.samples.push_back(std::move(played));
    }
    return song;
}

SongSamples SamplesOfSong(const ModuleFile& module, const ExportOptions& options) {
    ExportOptions asFound = options;
    asFound.instruments.clear();
    PreparedSong prepared = PrepareSong(module, asFound);
    SongSamples song;
    if (prepared.failure) {
        song.failure = std::move(prepared.failure);
        return song;
    }
    const ModuleModel& model = *module.model;
    // The voices as the export numbers them: the same cells PrepareSong reads (of every channel
    // when it folds them).
    const bool fold = Folds(options, module.channels);
    // Voice numbers from these cells are matched with those in notesPerSample and with the
    // prepared instruments, so the channels, the SFX limit and the folding must agree with the
    // export's. When folding, the channel list is simply 0 to 3.
    const SongCells cells = CellsOfModel(model, fold ? std::array<int, kTicChannels>{0, 1, 2, 3} : options.channels, kCartSfx - 1, fold);
    std::map<int, int> notes;  // per voice
    for (const SongSlot& slot : prepared.parts.orders)
        for (const auto& [voice, count] : slot.notesPerSample) notes[voice] += count;
    std::map<int, std::map<int, int>> periods;  // per voice, notes per period
    // Generic so that it takes the columns of either the folded or the chosen channels. The voice
    // starts anew with each column, and a cell without a number plays the last one above it.
    const auto countPeriods = [&](const auto& columns) {
        for (const CellColumn& column : columns) {
            int voice = 0;
            for (const PatternCell& cell : column) {
                if (cell.sample > 0) voice = cell.sample;
                if (cell.period > 0 && voice > 0) ++periods[voice][cell.period];
            }
        }
    };
    if (fold)
        for (const auto& slot : cells.everyChannel) countPeriods(slot);
    else
        for (const auto& slot : cells.slots) countPeriods(slot);
    std::map<int, SongSample> owned;  // per number the choices name
    std::map<int, int> mostNotes;     // per number: the notes of the voice it is shown by
    // Several voices can belong to one number. Their notes add up, but sample, instrument and
    // period come from the voice with the most notes: if number 1 owns voice 2 with 30 notes and
    // voice 5 with 50, it shows 80 notes and voice 5's details.
    for (const auto& [voice, count] : notes) {
        if (voice < 1 || voice > static_cast<int>(cells.owners.size())) continue;
        const auto index = static_cast<std::size_t>(voice - 1);
        const int number = cells.owners[index];
        SongSample& played = owned[number];
        played.number = number;
        played.notes += count;
        // Must follow the sum above, so that the notes of a lesser voice still count. On a tie the
        // lower voice stays.
        if (mostNotes.contains(number) && mostNotes[number] >= count) continue;
        mostNotes[number] = count;
        played.sample = cells.samples[index];
        // Where the module has instruments, the user chooses by instrument, so its name is shown
        // instead of the sample's.
        if (model.hasInstruments && number >= 1 && number <= static_cast<int>(model.instruments.size()))
            played.sample.name = model.instruments[static_cast<std::size_t>(number - 1)].name;
        played.found = prepared.parts.instruments[index];
        // Cleared because a lesser voice handled earlier may have left its own period here.
        played.mostUsedPeriod = 0;
        int most = 0;
        for (const auto& [period, times] : periods[voice])
            if (times > most) {
                most = times;
                played.mostUsedPeriod = period;
            }
    }
    for (auto& [number, played] : owned) song.samples.push_back(std::move(played));
    return song;
}

// Octaves count from 0 inside and from 1 in the name: note 9 of octave 2 reads "A-3". A note
// outside 0 to 11 is clamped to stay within the table.
std::string TicNoteName(int note, int octave) {
    static constexpr const char* kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(kNames[std::clamp(note, 0, 11)]) + std::to_string(octave + 1);
}

InstrumentReport ReportOf(const SongSample& sample, const InstrumentChoice& choice) {
    InstrumentReport report;
    report.instrument = ChosenInstrument(sample.found, sample.sample, choice);
    report.moduleNote = NoteName(sample.mostUsedPeriod);
    // An instrument whose levels are all zero would not be heard, so it is reported as left out
    // whatever kind was chosen. The module's note is already set by then; the TIC-80 note is not.
    const bool silent = std::all_of(report.instrument.levels.begin(), report.instrument.levels.end(),
                                    [](std::uint8_t level) { return level == 0; });
    if (choice.kind == SoundKind::Off || silent) {
        report.made = MadeAs::LeftOut;
        return report;
    }
    report.made = report.instrument.noise ? MadeAs::Noise : MadeAs::Tone;
    Voice voice;
    // The voice takes the instrument with the choice applied, not the one found, so the cycle a
    // transposition has changed is the one the pitch is worked out from.
    voice.instrument = report.instrument;
    voice.finetune = sample.sample.finetune;
    voice.volume = sample.sample.volume;
    const TicPitchAt pitch = PitchOf(sample.mostUsedPeriod, voice);
    report.ticNote = TicNoteName(pitch.note, pitch.octave);
    return report;
}

}  // namespace core
