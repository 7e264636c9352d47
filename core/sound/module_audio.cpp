/*
 * Plays a module file through libopenmpt as 16-bit stereo, with the chosen channels heard and the
 * others muted. Both ways in, streaming and RenderModule, go through Open, which loads the bytes,
 * checks the channel list, sets the mutes and the separation, and gives back either a playback or
 * a failure. Render then pulls sound in blocks until libopenmpt comes up short, which sets
 * m_ended. From there it gives only zeros until a successful Seek clears the flag.
 */
#include "core/sound/module_audio.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace core {

struct ModulePlayback::Player {
    std::ostringstream log;  // libopenmpt's load messages, kept out of the program's own output
    // Declared after `log` so that it is destroyed first: the stream handed to its constructor
    // outlives it.
    std::unique_ptr<openmpt::module_ext> module;
};

namespace {

constexpr std::size_t kBlockFrames = 4096;

std::string ChannelText(int channel, int channels) {
    return "channel " + std::to_string(channel + 1) + " is not in the module, which has " + std::to_string(channels);
}

}  // namespace

ModulePlayback::ModulePlayback(std::unique_ptr<Player> player) : m_player(std::move(player)) {}

// Defaulted here, where Player is a complete type; the header only declares it, and unique_ptr
// needs the whole type to delete it.
ModulePlayback::~ModulePlayback() = default;

OpenedPlayback ModulePlayback::Open(std::span<const std::uint8_t> file, std::span<const int> asked,
                                    int stereoSeparation) {
    std::vector<int> audible(asked.begin(), asked.end());
    auto player = std::make_unique<Player>();
    // Without seek.sync_samples a seek starts silent until each channel's next note; with it, the
    // notes held across the start position sound from there, as in the song. libopenmpt dithers
    // 16-bit output with noise seeded afresh for each module opened; without dither a rendering
    // is the same every time.
    const std::map<std::string, std::string> ctls = {{"play.at_end", "stop"}, {"seek.sync_samples", "1"}, {"dither", "0"}};
    try {
        player->module = std::make_unique<openmpt::module_ext>(file.data(), file.size(), player->log, ctls);
    } catch (const openmpt::exception& e) {
        return {nullptr, Failure{std::string("libopenmpt cannot play the file: ") + e.what()}};
    }
    openmpt::module_ext& module = *player->module;
    const int channels = module.get_num_channels();
    // The marker of four -1s has to become real channel numbers before the range check below,
    // which turns down any -1. A list with only some entries at -1 is not the marker and fails
    // there.
    if (audible == std::vector<int>(kEveryChannel.begin(), kEveryChannel.end())) {
        audible.clear();
        for (int channel = 0; channel < channels; ++channel) audible.push_back(channel);
    }
    for (const int channel : audible)
        if (channel < 0 || channel >= channels) return {nullptr, Failure{ChannelText(channel, channels)}};

    // Muting belongs to libopenmpt's extension interface, not to the plain module class;
    // get_interface gives null when the library does not offer it.
    auto* interactive = static_cast<openmpt::ext::interactive*>(module.get_interface(openmpt::ext::interactive_id));
    if (!interactive) return {nullptr, Failure{"this libopenmpt cannot mute channels"}};
    // A channel the file itself switches off (an S3M's or IT's) stays silent, as in a tracker.
    for (int channel = 0; channel < channels; ++channel)
        interactive->set_channel_mute_status(channel, interactive->get_channel_mute_status(channel) ||
                                                          std::find(audible.begin(), audible.end(), channel) == audible.end());
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, std::clamp(stereoSeparation, 0, 200));
    return {std::unique_ptr<ModulePlayback>(new ModulePlayback(std::move(player))), std::nullopt};
}

bool ModulePlayback::Seek(int order, int row) {
    openmpt::module& module = *m_player->module;
    if (order < 0 || order >= module.get_num_orders() || row < 0) return false;
    // libopenmpt leaves the position alone when the row is past the pattern's end.
    const int before = module.get_current_order();
    const int beforeRow = module.get_current_row();
    module.set_position_order_row(order, row);
    // The row's upper end is not checked above, so success is judged by reading back where
    // libopenmpt now stands. On a mismatch the old order and row are set again, and m_ended keeps
    // its value.
    if (module.get_current_order() != order || module.get_current_row() != row) {
        module.set_position_order_row(before, beforeRow);
        return false;
    }
    m_ended = false;
    return true;
}

std::size_t ModulePlayback::Render(std::span<std::int16_t> interleaved) {
    const std::size_t frames = interleaved.size() / 2;
    std::size_t done = 0;
    while (!m_ended && done < frames) {
        const std::size_t want = std::min(kBlockFrames, frames - done);
        const std::size_t got =
            m_player->module->read_interleaved_stereo(kSampleRate, want, interleaved.data() + 2 * done);
        done += got;
        // A short read marks the song's end. A request for 10,000 frames is read as 4096, 4096 and
        // 1808; if the song ends exactly with a full read, the next read gives 0 and sets the flag
        // then.
        if (got < want) m_ended = true;
    }
    std::fill(interleaved.begin() + static_cast<std::ptrdiff_t>(2 * done), interleaved.end(), std::int16_t{0});
    return done;
}

// To libopenmpt -1 means repeat for ever and 0 play once. m_ended is not touched, so a song that
// has already ended needs a Seek before it sounds again.
void ModulePlayback::SetLooping(bool loop) { m_player->module->set_repeat_count(loop ? -1 : 0); }

int ModulePlayback::Order() const { return m_player->module->get_current_order(); }
int ModulePlayback::Row() const { return m_player->module->get_current_row(); }
double ModulePlayback::PositionSeconds() const { return m_player->module->get_position_seconds(); }
double ModulePlayback::LengthSeconds() const { return m_player->module->get_duration_seconds(); }

OpenedPlayback OpenModulePlayback(std::span<const std::uint8_t> file, const CartChannels& channels,
                                  int stereoSeparation) {
    return ModulePlayback::Open(file, channels, stereoSeparation);
}

ModuleAudio RenderModule(std::span<const std::uint8_t> file, const ModuleRenderOptions& options) {
    // A solo of -1 does not stand for every channel: a list of one never equals the marker of
    // four, so Open rejects it.
    const std::vector<int> audible =
        options.solo ? std::vector<int>{*options.solo} : std::vector<int>(options.channels.begin(), options.channels.end());
    OpenedPlayback opened = ModulePlayback::Open(file, audible, options.stereoSeparation);
    if (opened.failure) return {{}, opened.failure};
    ModulePlayback& playback = *opened.playback;
    if (!playback.Seek(options.startOrder, options.startRow))
        return {{}, Failure{"order " + std::to_string(options.startOrder) + ", row " +
                            std::to_string(options.startRow) + " is not in the song"}};

    // A block at a time, so that a long time asked of a short song takes only the song's memory.
    ModuleAudio result;
    // Negative seconds come out as 0 frames, which gives empty audio and no failure.
    const auto frames = static_cast<std::size_t>(std::max(0.0, std::round(options.seconds * kSampleRate)));
    std::vector<std::int16_t> block(2 * kBlockFrames);
    while (result.audio.Frames() < frames && !playback.Ended()) {
        const std::size_t want = std::min(kBlockFrames, frames - result.audio.Frames());
        const std::size_t got = playback.Render(std::span(block).first(2 * want));
        // Only the frames really played are added, not the zeros that Render puts after the song's
        // end.
        result.audio.samples.insert(result.audio.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
    }
    return result;
}

}  // namespace core
