// choices_file.h: the musician's instrument choices saved beside a module, in a small text file.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cart/instrument_choices.h"
#include "core/failure.h"

namespace core {

// The file's first line; a file of another version is not read.
constexpr std::string_view kChoicesHeader = "vantrel-choices 1";

// The settings file of a module: its name with ".vantrel" added, beside it ("song.mod.vantrel").
std::filesystem::path ChoicesPathOf(const std::filesystem::path& module);

// The file's text: the header line, then one line for each sample whose choice is not the
// default, in sample order, such as "sample 3 kind=noise transpose=+12 wave=square".
std::string ChoicesText(const InstrumentChoices& choices);

struct ChoicesReading {
    InstrumentChoices choices;           // every line that could be read
    std::vector<std::string> problems;   // each line that could not, such as "line 3: ..."
    std::optional<Failure> failure;      // the file as a whole cannot be read: no choices
};

// Reads a file's text. Blank lines and lines starting with '#' are skipped; a sample's line names
// any of kind, transpose and wave, in any order (the others keep their defaults); a sample named
// twice takes its last line. A line that cannot be read is left out and named in `problems`. A
// text that does not start with kChoicesHeader (another version, or not a settings file) fails.
ChoicesReading ReadChoicesText(std::string_view text);

// Reads the settings file at `path` (ReadChoicesText); the failure names the file. A file that
// is not there fails too: check first when it need not be.
ChoicesReading ReadChoicesFile(const std::filesystem::path& path);

// Leaves out the choices of samples a module of `sampleSlots` samples lacks, each named in
// `reading.problems`.
void KeepSamplesOfModule(ChoicesReading& reading, int sampleSlots);

// Writes the choices to `path` through a temporary file renamed over it (WriteFileSafely).
std::optional<Failure> WriteChoicesFile(const std::filesystem::path& path, const InstrumentChoices& choices);

}  // namespace core
