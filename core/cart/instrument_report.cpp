#include "core/cart/instrument_report.h"

#include <algorithm>
#include <map>

#include "core/cart/row_encoder.h"
#include "core/module/load_module.h"
#include "core/module/pattern_view.h"

namespace core {

SongSamples SamplesOfSong(const ModuleImage& image, const ExportOptions& options) {
    ExportOptions asFound = options;
    asFound.instruments.clear();
    PreparedSong prepared = PrepareSong(image, asFound);
    SongSamples song;
    if (prepared.failure) {
        song.failure = std::move(prepared.failure);
        return song;
    }
    const std::vector<ModuleSample> samples = ReadSamples(image);
    const int lastOrder = prepared.parts.summary.lastOrder;
    std::map<int, std::map<int, int>> periodsPerSample;  // sample, period, notes
    for (const int channel : options.channels) {
        int sample = 0;
        for (int order = options.firstOrder; order <= lastOrder; ++order)
            for (int row = 0; row < kTicPatternRows; ++row) {
                const PatternCell cell = CellAt(image, PatternAtOrder(image, order), row, channel);
                if (cell.sample >= 1 && cell.sample <= static_cast<int>(samples.size())) sample = cell.sample;
                if (cell.period > 0 && sample > 0) ++periodsPerSample[sample][cell.period];
            }
    }
    for (const auto& [number, periods] : periodsPerSample) {
        SongSample played{.number = number, .sample = samples[static_cast<std::size_t>(number - 1)]};
        int most = 0;
        for (const auto& [period, notes] : periods) {
            played.notes += notes;
            if (notes > most) {
                most = notes;
                played.mostUsedPeriod = period;
            }
        }
        played.found = prepared.parts.instruments[static_cast<std::size_t>(number - 1)];
        song.samples.push_back(std::move(played));
    }
    return song;
}

std::string TicNoteName(int note, int octave) {
    static constexpr const char* kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(kNames[std::clamp(note, 0, 11)]) + std::to_string(octave + 1);
}

InstrumentReport ReportOf(const SongSample& sample, const InstrumentChoice& choice) {
    InstrumentReport report;
    report.instrument = ChosenInstrument(sample.found, sample.sample, choice);
    report.moduleNote = NoteName(sample.mostUsedPeriod);
    const bool silent = std::all_of(report.instrument.levels.begin(), report.instrument.levels.end(),
                                    [](std::uint8_t level) { return level == 0; });
    if (choice.kind == SoundKind::Off || silent) {
        report.made = MadeAs::LeftOut;
        return report;
    }
    report.made = report.instrument.noise ? MadeAs::Noise : MadeAs::Tone;
    Voice voice;
    voice.instrument = report.instrument;
    voice.finetune = sample.sample.finetune;
    voice.volume = sample.sample.volume;
    const TicPitchAt pitch = PitchOf(sample.mostUsedPeriod, voice);
    report.ticNote = TicNoteName(pitch.note, pitch.octave);
    return report;
}

}  // namespace core
