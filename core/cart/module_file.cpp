/*
 * Turns the bytes of an XM, S3M or IT module into a ModuleFile, or into a Failure whose text says
 * why not. The path overload checks and loads the file, then hands its bytes to the overload that
 * takes a vector, which identifies the format, parses the model and derives the per-order and
 * per-instrument tables from it. Both refuse an oversized file through the same helper, which
 * looks only at its beginning. A MOD is recognised but refused here as well.
 */
#include "core/cart/module_file.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/module/module_reader.h"

namespace core {

namespace {

std::string TooLarge(std::uintmax_t size) {
    return "it is " + std::to_string(size) + " bytes, more than the " + std::to_string(kLargestExportedModule) +
           " bytes (16 MiB) an XM, S3M or IT module may have to be exported";
}

// What a file that is too large is, from its first bytes: an XM, S3M or IT is refused for its
// size, anything else as what it is.
ModuleFileReading RefusedForSize(std::span<const std::uint8_t> start, std::uintmax_t size) {
    const ModuleIdentity identity = IdentifyModule(start);
    // The third value is set to true on this path alone, which tells a refusal for size from every
    // other failure.
    if (identity.kind == ContentKind::Module && identity.format != TrackerFormat::Mod)
        return {std::nullopt, Failure{TooLarge(size)}, true};
    if (identity.kind == ContentKind::Module) return {std::nullopt, Failure{"it is a MOD module, read as a MOD"}};
    return {std::nullopt, Failure{identity.kind == ContentKind::NotAModule ? DescribeNotAModule() : DescribeOtherFormat(identity.formatName)}};
}

// 65536 bytes: an oversized file is identified from at most this much, so the path overload need
// not load the rest.
constexpr std::size_t kStartTellingTheFormat = 1u << 16;

}  // namespace

ModuleFileReading ReadModuleFile(std::vector<std::uint8_t> bytes) {
    // A file of exactly the limit is still read; one byte more is refused before any parsing.
    if (bytes.size() > kLargestExportedModule)
        return RefusedForSize(std::span(bytes.data(), std::min(bytes.size(), kStartTellingTheFormat)), bytes.size());
    const ModuleIdentity identity = IdentifyModule(bytes);
    if (identity.kind == ContentKind::NotAModule) return {std::nullopt, Failure{DescribeNotAModule()}};
    if (identity.kind == ContentKind::OtherModule) return {std::nullopt, Failure{DescribeOtherFormat(identity.formatName)}};
    if (identity.format == TrackerFormat::Mod) return {std::nullopt, Failure{"it is a MOD module, read as a MOD"}};
    ModuleReading reading = ReadModuleModel(bytes);
    if (!reading.model) return {std::nullopt, reading.failure.value_or(Failure{"it cannot be read as a module"})};
    ModuleFile file;
    file.channels = reading.model->channels;
    file.orders = static_cast<int>(reading.model->orders.size());
    for (int order = 0; order < file.orders; ++order) {
        const Pattern* pattern = reading.model->PatternAtOrder(order);
        // Every order gets an entry, so orderRows keeps the same indices as the model's orders: a
        // skip marker counts 0 rows, an order without a pattern 64.
        file.orderRows.push_back(reading.model->orders[static_cast<std::size_t>(order)] == kSkipOrder ? 0 : pattern ? pattern->rows : 64);
    }
    const ModuleModel& model = *reading.model;
    // An index outside the samples, such as -1, counts as not looping. A sustain loop counts as
    // much as a plain one.
    const auto loops = [&](int sample) {
        return sample >= 0 && sample < static_cast<int>(model.samples.size()) &&
               (model.samples[static_cast<std::size_t>(sample)].loop || model.samples[static_cast<std::size_t>(sample)].sustainLoop);
    };
    // One entry per instrument, judged only by the sample its middle key plays; without
    // instruments, one entry per sample.
    if (model.hasInstruments)
        for (const ModuleInstrument& instrument : model.instruments) file.instrumentLoops.push_back(loops(instrument.keys[kMiddleKey].sample));
    else
        for (int sample = 0; sample < static_cast<int>(model.samples.size()); ++sample) file.instrumentLoops.push_back(loops(sample));
    file.formatName = std::string(FormatShortName(reading.model->format));
    file.title = reading.model->title;
    // This empties reading.model, which `model` and `loops` still refer to, so whatever is taken
    // from them must be taken above.
    file.model = std::make_shared<const ModuleModel>(std::move(*reading.model));
    file.bytes = std::move(bytes);
    return {std::move(file), std::nullopt};
}

std::string PatternViewNote(const ModuleFile& module) {
    return "The text view is for MOD files: this " + module.formatName + " module's " + std::to_string(module.channels) +
           " channels are not shown here.\r\nExport Cartridge, Play Module and Play Cartridge take every channel, folded "
           "into four, or the four channels chosen.\r\n";
}

ModuleFileReading ReadModuleFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {std::nullopt, Failure{"it cannot be opened"}};
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return {std::nullopt, Failure{"it cannot be opened"}};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, Failure{"it cannot be opened"}};
    if (size > kLargestExportedModule) {
        std::vector<std::uint8_t> start(kStartTellingTheFormat);
        in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
        // Cut to what was really read, so that the buffer's zero filling is not identified as file
        // content.
        start.resize(static_cast<std::size_t>(in.gcount()));
        return RefusedForSize(start, size);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Fewer bytes than the size reported earlier, as when the file shrinks in between, is a
    // failure and not a shorter module. An empty file passes with 0 of 0 and is left to the
    // identification.
    if (in.gcount() != static_cast<std::streamsize>(size))
        return {std::nullopt, Failure{"the file ended after " + std::to_string(in.gcount()) + " of " + std::to_string(size) + " bytes"}};
    return ReadModuleFile(std::move(bytes));
}

}  // namespace core
