// The songs the window plays: the module through libopenmpt and the cartridge through the TIC-80
// model, each behind PlaybackSource.
#include <QString>

#include <algorithm>
#include <vector>

#include "core/cart/song_export.h"
#include "core/sound/cart_playback.h"
#include "core/sound/module_audio.h"
#include "ui/song_player.h"

namespace {

class ModuleSource : public PlaybackSource {
public:
    explicit ModuleSource(std::unique_ptr<core::ModulePlayback> playback) : m_playback(std::move(playback)) {}

    std::size_t Render(std::span<std::int16_t> interleaved) override { return m_playback->Render(interleaved); }
    PlayPosition Position() const override { return {m_playback->Order(), m_playback->Row()}; }
    void SetLooping(bool loop) override { m_playback->SetLooping(loop); }

private:
    std::unique_ptr<core::ModulePlayback> m_playback;
};

// The module's chosen channels from the start position: from its order's first row when that row
// is not in the pattern libopenmpt plays there, from the song's start when the order is not.
OpenedSource OpenModuleSource(const SourceRequest& request) {
    const std::span<const std::uint8_t> file =
        request.module ? std::span<const std::uint8_t>(request.module->bytes)
                       : std::span<const std::uint8_t>(request.image->bytes.data(),
                                                       static_cast<std::size_t>(std::clamp(request.image->length, 0, core::kImageSize)));
    core::OpenedPlayback opened = core::OpenModulePlayback(file, request.channels);
    if (!opened.playback)
        return {nullptr, QStringLiteral("The module cannot be played: ") + QString::fromUtf8(opened.failure->message)};
    if (!opened.playback->Seek(request.start.order, request.start.row)) opened.playback->Seek(request.start.order, 0);
    return {std::make_unique<ModuleSource>(std::move(opened.playback)), {}};
}

// The cart's player starts a song at an order, not at a row: the first block plays the song on
// unheard from the order's start to the row asked for, so that it goes on where the module was.
// Until the cart's code has said what plays, the position is the one asked for.
class CartSource : public PlaybackSource {
public:
    CartSource(const core::Cartridge& cart, PlayPosition start)
        : m_playback(cart, {.song = 1, .order = start.order, .audible = core::kAllVoices, .loop = false}), m_start(start) {}

    std::size_t Render(std::span<std::int16_t> interleaved) override {
        if (m_start.row > 0 && !m_skipped) SkipToStartRow();
        m_skipped = true;
        return m_playback.Render(interleaved);
    }
    PlayPosition Position() const override {
        if (m_playback.Order() < 0 || m_playback.Row() < 0) return m_start;
        return {m_playback.Order(), m_playback.Row()};
    }
    std::optional<QString> Failure() const override {
        if (!m_playback.HasFailed() || !m_playback.Failed()) return std::nullopt;
        return QStringLiteral("The cartridge stopped playing: its code failed: ") + QString::fromUtf8(m_playback.Failed()->message);
    }
    void SetLooping(bool loop) override { m_playback.SetLoop(loop); }
    void Interrupt() override { m_playback.Interrupt(); }

private:
    static constexpr int kTickFrames = core::kSampleRate / 60;
    static constexpr int kMostSkippedTicks = 60 * 60;  // a minute: longer than any pattern

    void SkipToStartRow() {
        std::vector<std::int16_t> unheard(2 * kTickFrames);
        for (int tick = 0; tick < kMostSkippedTicks; ++tick) {
            const PlayPosition at = Position();
            if (m_playback.Order() >= 0 && (at.order != m_start.order || at.row >= m_start.row)) return;
            if (m_playback.Render(unheard) < kTickFrames) return;  // the cart's code failed
        }
    }

    core::CartPlayback m_playback;
    PlayPosition m_start;
    bool m_skipped = false;
};

// The cartridge that Export Cartridge would write.
OpenedSource OpenCartSource(const SourceRequest& request) {
    const bool folded = request.channels == core::kEveryChannel;
    const core::ExportOptions options{.firstOrder = 0,
                                      .lastOrder = -1,
                                      .channels = folded ? core::kFirstFourChannels : request.channels,
                                      .fold = folded,
                                      .instruments = request.instruments};
    const core::ExportResult exported = request.module ? core::ExportSong(*request.module, options) : core::ExportSong(*request.image, options);
    if (exported.failure)
        return {nullptr, QStringLiteral("The cartridge cannot be played: ") + QString::fromUtf8(exported.failure->message)};
    return {CartridgeSource(exported.cart, request.start), {}};
}

}  // namespace

std::unique_ptr<PlaybackSource> CartridgeSource(const core::Cartridge& cart, PlayPosition start) {
    return std::make_unique<CartSource>(cart, start);
}

OpenedSource OpenSongSource(const SourceRequest& request) {
    return request.kind == PlayKind::Module ? OpenModuleSource(request) : OpenCartSource(request);
}
