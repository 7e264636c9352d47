// mod_export.h: a module file built in code, read and exported as the command line does it.
#pragma once
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cart/song_export.h"
#include "core/module/load_module.h"

namespace test_support {

// The file's song exported with `options`, its module read from the bytes as a file opened.
inline core::ExportResult ExportModFile(const std::vector<std::uint8_t>& file, const core::ExportOptions& options = {}) {
    auto image = std::make_unique<core::ModuleImage>();
    std::istringstream in(std::string(file.begin(), file.end()));
    core::ReadModule(in, file.size(), *image);
    return core::ExportSong(*image, options);
}

}  // namespace test_support
