// module_file.h: a module of another format than MOD (an XM, S3M or IT), read whole for its
// export: the file's bytes, which libopenmpt follows, and its module model.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"

namespace core {

struct ModuleModel;

// The largest XM, S3M or IT file the export takes, in bytes: 16 MiB, above the modules of
// every game package surveyed (the largest IT there is under 2 MiB), and little enough to hold
// and read twice (libxmp's model and libopenmpt's flow) at once.
constexpr std::uintmax_t kLargestExportedModule = 16u << 20;

struct ModuleFile {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<const ModuleModel> model;
    int channels = 0;          // the module's
    int orders = 0;            // in its song
    std::vector<int> orderRows;  // the rows of each order's pattern; 0 for a skip order
    std::vector<bool> instrumentLoops;  // [instrument - 1]: the sample it plays at C-5 loops
    std::string formatName;    // "XM", "S3M" or "IT"
    std::string title;
};

// What the window's pattern view shows for such a module, in place of its patterns.
std::string PatternViewNote(const ModuleFile& module);

struct ModuleFileReading {
    std::optional<ModuleFile> module;
    std::optional<Failure> failure;  // why not: too large, not a module, a MOD (read by LoadModule), unreadable
    bool tooLarge = false;           // an XM, S3M or IT over kLargestExportedModule
};

// The module of bytes that are an XM, S3M or IT; a MOD, a file over kLargestExportedModule,
// or anything the model does not read fails with a message, and no module.
ModuleFileReading ReadModuleFile(std::vector<std::uint8_t> bytes);

// The same from a file; one that cannot be opened or read fails with a message, and one over
// kLargestExportedModule is not read past the start that tells its format.
ModuleFileReading ReadModuleFile(const std::filesystem::path& path);

}  // namespace core
