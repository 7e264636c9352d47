// The level each note starts at, as the module's, for samples whose starts an SFX holds otherwise
// than the module does: heard by the note check (libopenmpt against the model), not the export's own analysis.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/cart/samples.h"
#include "core/cart/song_export.h"
#include "core/listening/note_check.h"
#include "core/module/load_module.h"
#include "support/start_songs.h"

namespace {

TEST(StartBalance, EachNoteStartsAsLoudBesideTheOthersAsInTheModule) {
    for (const test_support::StartCase& c : {test_support::Click(), test_support::LongDrum(), test_support::QuietLoop()}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = test_support::BuildMod(test_support::StartSong(c));
        core::ModuleImage image;
        std::istringstream in(std::string(file.begin(), file.end()));
        core::ReadModule(in, file.size(), image);
        const core::ExportResult result = core::ExportSong(image);
        ASSERT_FALSE(result.failure);
        core::NoteCheckOptions options;
        options.seconds = 3.8;  // the first 32 rows
        for (const core::ModuleSample& sample : core::ReadSamples(image)) options.loopedSamples.push_back(sample.Looped());
        const core::NoteCheck check = core::CheckNotes(file, result.cart, options);
        ASSERT_FALSE(check.failure) << check.failure->message;
        int counted = 0;
        for (const core::CheckedNote& note : check.notes) {
            if (note.channel != 1 || !note.levelCounted) continue;
            ++counted;
            EXPECT_TRUE(note.LevelRight()) << core::DescribeLevel(note);
        }
        EXPECT_EQ(counted, 16);
        EXPECT_EQ(check.levelAll.right, check.levelAll.counted);
    }
}

}  // namespace
