// audio.h: sound as the program renders it, 44,100 Hz 16-bit stereo.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/tic/sound_facts.h"  // kSampleRate

namespace core {

struct StereoAudio {
    std::vector<std::int16_t> samples;  // interleaved: left, right, left, right...

    std::size_t Frames() const { return samples.size() / 2; }
};

}  // namespace core
