// restart_wave.h: a note started again faster than its sample's own cycle. What the module then
// plays repeats at the rate of the restarts: the sample's first stretch, again and again, heard
// at that rate and its harmonics whatever the note, where TIC-80 playing the sample's own cycle
// would sound the note.
#pragma once
#include <optional>

#include "core/cart/instruments.h"
#include "core/cart/samples.h"

namespace core {

// The instrument of a note of `sample` at `period` (with `finetune`) started again every
// `restartTicks` 60 Hz ticks, `restarts` times after its start in its row, when it is heard at
// the restart rate: a tone (not noise), started again at least twice (three starts or more in
// the row, so that what it plays repeats), whose stretch between two restarts holds at most 1.5
// of its own cycles at that period (the instrument's cycleBytes; more, and the sample's own
// partials lead), at a rate TIC-80 has a note for. The wave is that stretch (the sample from its
// start at that period, silence where a one-shot ends) averaged into 32 points, then fitted to
// the pitch classes of the stretch repeated (FitWaveToPitchClasses); its cycle is the stretch, so
// the note plays at the restart rate. Its levels hold, until the last restart, the loudness of
// the stretch beside the sample's loudest 256 bytes (which `plain`'s loudest level plays, as the
// sample balance measures it), with the new wave's strength beside `plain`'s; from the last
// restart on, `plain`'s envelope from its start, at that level. Nothing otherwise.
std::optional<Instrument> RestartRateInstrument(const ModuleSample& sample, const Instrument& plain, int finetune, int period,
                                                double restartTicks, int restarts);

}  // namespace core
