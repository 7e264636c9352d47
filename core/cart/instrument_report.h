// instrument_report.h: what the export makes of each sample the song plays, for the musician to
// see beside their choices.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cart/instrument_choices.h"
#include "core/cart/instruments.h"
#include "core/cart/samples.h"
#include "core/cart/song_export.h"
#include "core/module/module_image.h"

namespace core {

// A sample the song plays, as the export finds it before any choice.
struct SongSample {
    int number = 0;           // from 1
    ModuleSample sample{};
    int notes = 0;            // notes of it the cartridge holds
    int mostUsedPeriod = 0;   // the period it plays at most
    Instrument found{};       // the export's instrument, before any choice
};

struct SongSamples {
    std::vector<SongSample> samples;  // in sample order
    std::optional<Failure> failure;   // the song cannot be exported
};

// The samples whose notes the cartridge of `options` plays (its instrument choices are not
// used), each with the instrument the export makes of it and how many of its notes it holds.
SongSamples SamplesOfSong(const ModuleImage& image, const ExportOptions& options);

enum class MadeAs { Tone, Noise, LeftOut };

// What the cartridge plays for a sample under a choice.
struct InstrumentReport {
    MadeAs made = MadeAs::Tone;   // left out: chosen off, or silent (volume 0 or no sound)
    std::string moduleNote;       // its most played note as the pattern view names it, "C-3"
    std::string ticNote;          // that note in the cartridge as TIC-80's editor names it, "C-4"
                                  // (stored octave + 1); empty when left out
    Instrument instrument;        // its wave (all zero for noise) and volume envelope
};

InstrumentReport ReportOf(const SongSample& sample, const InstrumentChoice& choice);

// "C-4", "C#4": a TIC-80 note (0 = C .. 11 = B) and stored octave as TIC-80's editor shows them.
std::string TicNoteName(int note, int octave);

}  // namespace core
