// wav_file.h: sound as the bytes of a WAV file (PCM, 16-bit, stereo, 44,100 Hz).
#pragma once
#include "core/cart/cartridge.h"
#include "core/sound/audio.h"

namespace core {

Bytes WavFileBytes(const StereoAudio& audio);

}  // namespace core
