/*
 * Encodes a cartridge as file bytes and puts bytes on disk. A CartForm, which CartFormOf finds
 * from a file name, picks the encoder in CartFileBytes. WriteFileSafely knows nothing of forms: it
 * takes finished bytes, so encoding is over before the disk is touched. An empty result means an
 * unknown extension from CartFormOf, but success from WriteFileSafely.
 */
#include "core/cart/cart_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "core/cart/text_cart.h"
#include "core/cart/tic_file.h"
#include "core/file_kinds.h"

namespace core {

namespace {

std::string Reason(const std::error_code& error) { return error.message(); }

// A name in the target's folder that no file has yet.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
    // Shared by all calls and atomic, so two threads saving at the same clock reading still get
    // different names.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
        std::filesystem::path candidate = path;
        candidate.replace_filename("." + path.filename().string() + "." + std::to_string(stamp) + "-" +
                                   std::to_string(counter++) + ".tmp");
        std::error_code ignored;
        // When the check itself fails, exists() gives false, so the loop ends and opening the file
        // reports the trouble.
        if (!std::filesystem::exists(candidate, ignored)) return candidate;
    }
}

}  // namespace

std::optional<CartForm> CartFormOf(const std::filesystem::path& path) {
    const std::string extension = LowerCaseExtension(path);
    if (extension == ".tic") return CartForm::Binary;
    if (extension == ".lua") return CartForm::Text;
    return std::nullopt;
}

Bytes CartFileBytes(const Cartridge& cart, CartForm form) {
    if (form == CartForm::Binary) return WriteTicFile(cart);
    const std::string text = WriteTextCart(cart);
    return Bytes(text.begin(), text.end());
}

std::optional<Failure> WriteFileSafely(const std::filesystem::path& path, const Bytes& bytes) {
    const auto failure = [&](const std::string& reason) {
        return Failure{"Cannot write \"" + path.string() + "\": " + reason + "."};
    };
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return failure("it is a folder");
    const std::filesystem::path temporary = TemporaryBeside(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return failure(std::strerror(errno));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a full disk may show only here; the stream is
        // tested afterwards.
        out.close();
        if (!out) {
            const std::string reason = std::strerror(errno);
            std::filesystem::remove(temporary, error);
            return failure(reason);
        }
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // A second error code, because remove() would overwrite the rename's error that the
        // message needs.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return failure(Reason(error));
    }
    return std::nullopt;
}

}  // namespace core
