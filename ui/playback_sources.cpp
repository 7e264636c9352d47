// The songs the window plays: the module through libopenmpt and the cartridge through the TIC-80
// model, each behind PlaybackSource.
#include "ui/song_player.h"

OpenedSource OpenSongSource(const SourceRequest&) {
    return {nullptr, QStringLiteral("This build of Vantrel cannot play songs yet.")};
}
