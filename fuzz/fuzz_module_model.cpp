// fuzz_module_model.cpp: any bytes as a module file, through the module reader: what the file is
// (IdentifyModule) and its model (ReadModuleModel), with libxmp reading XM, S3M and IT files and
// the program's own MOD reader the rest. Nothing here may throw.
#include <cstdint>
#include <span>
#include <string>

#include "core/module/module_reader.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

// Called twice for each cell, once with its volume command and once with its effect command, so
// both columns are held to the same limits. The letters depend on the format and the column. Their
// result is thrown away because an effect may have none there; the call is made only to show that
// the lookup survives every combination.
void RequireCommand(const core::ModuleModel& model, core::Column column, const core::Command& command) {
    // The comparison relies on Unnamed being the last enumerator: an effect added after it would
    // be rejected here.
    Require(command.effect <= core::Effect::Unnamed, "an effect outside the enum");
    if (command.effect == core::Effect::SetVolume) Require(command.parameter <= 64, "a volume above 64");
    if (command.effect == core::Effect::GlobalVolume) Require(command.parameter <= 128, "a global volume above 128");
    // Every effect has a name for the summary, where the format has no letters for it (libxmp
    // turns some commands of old Impulse Tracker files into others).
    Require(!core::EffectName(command.effect).empty(), "an effect without a name");
    (void)core::CommandLetters(model.format, column, command.effect);
}

// The channel count is checked first because the pan list and the size of each pattern are
// measured against it. The file size serves only the MOD sample check.
void RequireModel(const core::ModuleModel& model, std::size_t size) {
    // A MOD's mark names up to 99 channels ("99CH"); libxmp holds up to 64.
    Require(model.channels >= 1 && model.channels <= (model.format == core::TrackerFormat::Mod ? 99 : 64),
            "channels outside 1..64 (1..99 for a MOD)");
    Require(model.channelPan.size() == static_cast<std::size_t>(model.channels), "a pan for each channel");
    Require(model.orders.size() <= 256, "more than 256 orders");
    // With no orders there is no position to restart at, so any restart that is not negative
    // passes; otherwise it must index an entry.
    Require(model.restartOrder >= 0 && (model.orders.empty() || model.restartOrder < static_cast<int>(model.orders.size())),
            "restart outside the orders");
    // Entries from kSkipOrder up to 255 pass. They are not compared with the number of patterns,
    // so this range alone does not make an entry a valid index into the patterns.
    for (const int order : model.orders) Require(order >= core::kSkipOrder && order <= 255, "an order entry out of range");
    Require(model.initialGlobalVolume >= 0 && model.initialGlobalVolume <= 128, "global volume outside 0..128");
    for (const core::Pattern& pattern : model.patterns) {
        Require(pattern.rows >= 1 && pattern.rows <= 1024, "pattern rows outside 1..1024");
        // A pattern of 64 rows on 4 channels must hold exactly 256 cells.
        Require(pattern.cells.size() == static_cast<std::size_t>(pattern.rows) * static_cast<std::size_t>(model.channels),
                "a pattern's cells are not rows x channels");
        for (const core::Cell& cell : pattern.cells) {
            Require(cell.key >= 0 && cell.key < core::kKeys, "a key outside 0..119");
            Require(cell.instrument >= 0 && cell.instrument <= 255, "an instrument outside 0..255");
            // 4095 is the most that twelve bits hold, the width of the period in a MOD cell.
            Require(cell.period >= 0 && cell.period <= 4095, "a period outside 0..4095");
            Require(model.format == core::TrackerFormat::Mod || cell.period == 0, "a period outside a MOD");
            RequireCommand(model, core::Column::Volume, cell.volume);
            RequireCommand(model, core::Column::Effect, cell.effect);
        }
    }
    std::size_t frames = 0;
    for (const core::Sample& sample : model.samples) {
        Require(sample.bits == 8 || sample.bits == 16, "a sample neither 8 nor 16 bits");
        frames += sample.pcm.size();
        // The end is exclusive: in a sample of 100 values a loop from 0 to 100 passes, while one
        // from 50 to 50 is empty and fails.
        for (const auto& loop : {sample.loop, sample.sustainLoop})
            if (loop)
                Require(loop->start >= 0 && loop->start < loop->end && static_cast<std::size_t>(loop->end) <= sample.pcm.size(),
                        "a loop outside its sample");
        Require(sample.defaultVolume >= 0 && sample.defaultVolume <= 64, "a sample volume outside 0..64");
        // Samples of 8 bits are kept as 16-bit values multiplied by 256, so -128 is stored as
        // -32768 and 127 as 32512. The remainder is zero for negative values too.
        if (sample.bits == 8)
            for (const std::int16_t value : sample.pcm) Require(value % 256 == 0, "an 8-bit value off the 16-bit scale");
    }
    // An IT's compressed samples unpack to more than the file holds; a MOD's never do.
    if (model.format == core::TrackerFormat::Mod) Require(frames <= size, "MOD samples longer than the file");
    for (const core::ModuleInstrument& instrument : model.instruments) {
        for (const core::KeyMapping& key : instrument.keys) {
            // -1 stands for a key without a sample, and is the only value that passes when the
            // module has no samples.
            Require(key.sample >= -1 && key.sample < static_cast<int>(model.samples.size()), "a key maps to no sample");
            Require(key.key >= 0 && key.key < core::kKeys, "a mapped key outside 0..119");
        }
        const core::Envelope& envelope = instrument.volumeEnvelope;
        Require(envelope.points.size() <= 32, "more than 32 envelope points");
        // Unlike a sample loop, both ends are inclusive: a range may rest on a single point, and
        // an envelope without points can have no range.
        for (const auto& range : {envelope.sustain, envelope.loop})
            if (range)
                Require(range->first >= 0 && range->first <= range->last &&
                            range->last < static_cast<int>(envelope.points.size()),
                        "an envelope range outside its points");
    }
}

}  // namespace

// Identification and reading each get the same bytes, and their answers are then compared. No try
// block surrounds them, so an exception that escapes ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const core::ModuleIdentity identity = core::IdentifyModule(file);
    const core::ModuleReading reading = core::ReadModuleModel(file);
    Require(reading.model.has_value() != reading.failure.has_value(), "a reading gives a model or a failure, never both or neither");
    if (reading.failure) Require(!reading.failure->message.empty(), "a failure without a message");
    // This holds in one direction only: a file identified as a module may still fail to read.
    if (identity.kind != core::ContentKind::Module) Require(!reading.model, "a model of a file that is not a module of the four");
    if (reading.model) {
        Require(reading.model->format == identity.format, "the model's format is not the one identified");
        RequireModel(*reading.model, size);
        const std::string described = core::DescribeOtherModule(*reading.model);
        Require(described.ends_with(", not a MOD module"), "a description without its end", described);
    }
    return 0;
}
