// cart_file.h: writing an exported cartridge to a file the user named.
#pragma once
#include <filesystem>
#include <optional>

#include "core/cart/cartridge.h"
#include "core/failure.h"

namespace core {

enum class CartForm {
    Binary,  // .tic
    Text,    // .lua, TIC-80's text cartridge
};

// The form a file name asks for by its extension, in any letter case.
std::optional<CartForm> CartFormOf(const std::filesystem::path& path);

// The file's bytes in a form.
Bytes CartFileBytes(const Cartridge& cart, CartForm form);

// Writes the bytes to a new file beside `path` and renames it over `path`, so the target is
// either left as it was or holds the whole new file. The failure names the file and the reason.
std::optional<Failure> WriteFileSafely(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace core
