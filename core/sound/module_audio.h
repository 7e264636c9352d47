// module_audio.h: a module's channels as libopenmpt plays them, for listening to beside a cartridge
// and for comparing the two.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/failure.h"
#include "core/sound/audio.h"

namespace core {

// The module channels a cartridge takes, from 0, in the cart's channel order.
using CartChannels = std::array<int, 4>;
constexpr CartChannels kFirstFourChannels = {0, 1, 2, 3};
// Every channel of the module heard, however many it has: what a cartridge that folds every
// channel into TIC-80's four is compared with.
constexpr CartChannels kEveryChannel = {-1, -1, -1, -1};

// Stereo separation in percent, 0..200. 0: every channel in the middle, as TIC-80 plays its music
// channels. libopenmpt's own default, 100, puts a MOD's channels left-right-right-left at three
// parts to one; 200 pans them hard, as the Amiga does.
constexpr int kCentredSeparation = 0;
constexpr int kLibopenmptSeparation = 100;
constexpr int kAmigaSeparation = 200;

struct ModuleRenderOptions {
    CartChannels channels = kFirstFourChannels;  // every other module channel is muted; kEveryChannel: none is
    std::optional<int> solo;                      // one module channel alone (from 0), in place of `channels`
    int startOrder = 0;                           // song position, from 0
    int startRow = 0;
    double seconds = 60.0;                        // at most: the rendering stops at the song's end
    int stereoSeparation = kCentredSeparation;
};

struct ModuleAudio {
    StereoAudio audio;               // 44,100 Hz; empty on a failure
    std::optional<Failure> failure;  // libopenmpt cannot read the file, or a channel is not in it
};

// Renders the module file's chosen channels from the start position for the given time.
// A start order past the song's end fails.
ModuleAudio RenderModule(std::span<const std::uint8_t> file, const ModuleRenderOptions& options = {});

class ModulePlayback;

struct OpenedPlayback {
    std::unique_ptr<ModulePlayback> playback;  // null on a failure
    std::optional<Failure> failure;            // libopenmpt cannot read the file, or a channel is not in it
};

// Opens the module file for playback of the given channels (the others muted), from order 0.
OpenedPlayback OpenModulePlayback(std::span<const std::uint8_t> file, const CartChannels& channels = kFirstFourChannels,
                                  int stereoSeparation = kCentredSeparation);

// Plays a module's chosen channels a block at a time, for a sound device to pull from. Made by
// OpenModulePlayback; the file is copied, so the caller's bytes need not outlive it. Not for use
// from two threads at once: a sound thread that renders and a window that asks for the position
// share one lock.
class ModulePlayback {
public:
    ~ModulePlayback();
    ModulePlayback(const ModulePlayback&) = delete;
    ModulePlayback& operator=(const ModulePlayback&) = delete;

    // Moves playback to a song position (order from 0, row 0..63). Returns false, and stays where
    // it was, when the order is past the song's end.
    bool Seek(int order, int row = 0);
    // Fills `interleaved` (left, right, ... at 44,100 Hz) and returns the frames written; past the
    // song's end the rest of the buffer is zeros and the count is short (0 once ended).
    std::size_t Render(std::span<std::int16_t> interleaved);
    // The position playing at the end of the last block rendered.
    int Order() const;
    int Row() const;
    bool Ended() const { return m_ended; }
    // With the loop, the song goes on at its loop at its end, as the module says, and never ends.
    void SetLooping(bool loop);
    double PositionSeconds() const;
    double LengthSeconds() const;  // of the whole song, from order 0

private:
    struct Player;
    explicit ModulePlayback(std::unique_ptr<Player> player);
    // The module with only the `audible` channels sounding.
    static OpenedPlayback Open(std::span<const std::uint8_t> file, std::span<const int> audible, int stereoSeparation);
    friend OpenedPlayback OpenModulePlayback(std::span<const std::uint8_t>, const CartChannels&, int);
    friend ModuleAudio RenderModule(std::span<const std::uint8_t>, const ModuleRenderOptions&);

    std::unique_ptr<Player> m_player;
    bool m_ended = false;
};

}  // namespace core
