/*
 * Turns the registers a CartMachine leaves after each 60 Hz frame into 16-bit stereo, either piece
 * by piece for a player or in one go for a given length. In the first case Render() copies out of
 * a one-tick block and has NextTick() run the cart and refill it whenever it is used up.
 * RenderCart() runs the same loop straight into its result. Both synthesise a tick from the
 * registers of the frame before, so the sound lags the cart by one tick.
 */
#include "core/sound/cart_playback.h"

#include <algorithm>
#include <cmath>

#include "core/sound/cart_machine.h"

namespace core {

namespace {

std::unique_ptr<CartMachine> MakeMachine(const Cartridge& cart, const PlaybackOptions& options) {
    auto machine = std::make_unique<CartMachine>(cart);
    if (options.song) machine->StartWith(*options.song, options.order);
    return machine;
}

}  // namespace

// The block starts as fully used, so the first Render() runs a tick before it copies. m_used takes
// its value from m_block, which must stay declared before it.
CartPlayback::CartPlayback(const Cartridge& cart, const PlaybackOptions& options)
    : m_machine(MakeMachine(cart, options)), m_options(options), m_block(2 * kFramesPerTick, 0), m_used(m_block.size()) {}

CartPlayback::~CartPlayback() = default;

bool CartPlayback::NextTick() {
    if (m_ended) return false;
    if (m_options.loop) m_machine->SetSongLoop(*m_options.loop);
    const bool ran = m_machine->Frame();
    m_order = m_machine->Order();
    m_row = m_machine->Row();
    m_ticks = m_machine->Frames();
    if (!ran) {
        // Set after Frame() has returned, so a thread that sees it true can read Failed().
        m_failed = true;
        return false;
    }
    if (m_options.loop == false && m_machine->SongPlaying() == false) {
        m_ended = true;
        return false;
    }
    // Must come before m_heard takes the new registers, or the lag of one tick is lost.
    m_synth.RenderTick(m_heard, m_block, m_options.audible);
    m_heard = m_machine->Registers();
    m_used = 0;
    return true;
}

std::size_t CartPlayback::Render(std::span<std::int16_t> interleavedStereo) {
    std::size_t filled = 0;
    // Whole left and right pairs: a span of 7 values gets 6, and the last becomes silence below.
    const std::size_t wanted = interleavedStereo.size() / 2 * 2;
    while (filled < wanted) {
        if (m_used == m_block.size() && !NextTick()) break;
        const std::size_t count = std::min(wanted - filled, m_block.size() - m_used);
        std::copy_n(m_block.begin() + static_cast<std::ptrdiff_t>(m_used), count, interleavedStereo.begin() + static_cast<std::ptrdiff_t>(filled));
        m_used += count;
        filled += count;
    }
    std::fill(interleavedStereo.begin() + static_cast<std::ptrdiff_t>(filled), interleavedStereo.end(), 0);
    return filled / 2;
}

void CartPlayback::Interrupt() { m_machine->Interrupt(); }

const std::optional<Failure>& CartPlayback::Failed() const { return m_machine->Failed(); }

CartRender RenderCart(const Cartridge& cart, double seconds, const PlaybackOptions& options) {
    CartRender render;
    const long frames = std::max(0L, std::lround(seconds * kSampleRate));
    // Rounded up, so one sample past a tick's end costs a whole further tick, which the last
    // resize cuts back.
    const long ticks = (frames + kFramesPerTick - 1) / kFramesPerTick;
    const auto machine = MakeMachine(cart, options);
    TicSynth synth;
    TickRegisters heard;
    render.audio.samples.resize(static_cast<std::size_t>(ticks) * 2 * kFramesPerTick);
    render.ticks.reserve(static_cast<std::size_t>(ticks));
    long done = 0;
    for (; done < ticks && machine->Frame(); ++done) {
        synth.RenderTick(heard, std::span(render.audio.samples).subspan(static_cast<std::size_t>(done) * 2 * kFramesPerTick, 2 * kFramesPerTick),
                         options.audible);
        heard = machine->Registers();
        render.ticks.push_back(heard);
    }
    render.audio.samples.resize(static_cast<std::size_t>(std::min(frames, done * kFramesPerTick)) * 2);
    render.failure = machine->Failed();
    return render;
}

}  // namespace core
