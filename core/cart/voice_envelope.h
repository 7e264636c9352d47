// voice_envelope.h: an instrument's volume envelope in the levels of its SFX.
#pragma once
#include "core/cart/instruments.h"
#include "core/cart/song_cells.h"

namespace core {

// The instrument's levels shaped by the envelope, step by step at its SFX speed, and held at
// the sustain point's value from there on (TIC-80 cuts a note at its note-off, so what the
// release would play is not heard). A looped envelope on a sample that holds becomes the SFX's
// volume loop when its loop lies within the 16 steps a loop can start and last in, unless the
// sample's own loudness already loops.
void ShapeByEnvelope(const VoiceEnvelope& envelope, Instrument& instrument);

}  // namespace core
