// shared_modules.h: the real modules kept beside the repository, for the tests that run on them
// when they are there.
#pragma once
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {

// The files of `folder` whose extension is one of `extensions` (".mod", ".xm"...), whatever its
// case, sorted by name; none when the folder is not there.
inline std::vector<std::filesystem::path> SharedModules(const std::filesystem::path& folder,
                                                        std::initializer_list<std::string_view> extensions) {
    std::vector<std::filesystem::path> modules;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) modules.push_back(entry.path());
    }
    std::sort(modules.begin(), modules.end());
    return modules;
}

}  // namespace test_support
