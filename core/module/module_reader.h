// module_reader.h: what a file's content is, and the module model (module_model.h) of a MOD,
// XM, S3M or IT file.
//
// XM, S3M and IT files are read by libxmp (Debian's libxmp4): it unpacks their patterns,
// decompresses IT samples, undoes XM's delta coding, and hands over every format's samples,
// instruments and envelopes in one structure, with each format's effects already turned into
// its own common codes (FX_* of its effects.h). Those codes are converted here to the model's
// named effects, with each format's meaning: an S3M's or IT's Dxy with an F nibble is a fine
// slide, its Fxx above F0 a fine portamento. libopenmpt, which the program already uses to
// follow a song and to play it, gives no sample data through its public interface.
//
// Where libxmp's codes lose the format's own letter, the model names the effect by what it is
// and CommandLetters by the letter the format mostly writes for it: an S3M's or IT's S8x
// arrives as Xxx, an S3M's XA4 as surround, an S3M's ^^ as a key-off (the model's note cut, as
// the file means it). libxmp drops a few of S3M's S commands (S5x, S6x,
// S7x, S9x, SAx) and IT's S2x and SFx while reading, so they are not in the model.
//
// MOD files are read by the program's own MOD reader (load_module.h, the pattern view's
// image), so that the model of a MOD holds the very periods, samples and effect digits the
// view shows: libxmp rounds a MOD's periods to notes, and its loaders tell some of the MOD
// family's marks apart differently.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/failure.h"
#include "core/module/module_image.h"
#include "core/module/module_model.h"

namespace core {

enum class ContentKind {
    Module,       // a MOD, XM, S3M or IT module: `format` says which
    OtherModule,  // a module of a format the model does not hold: `formatName` says which
    NotAModule,   // nothing libopenmpt or libxmp reads
};

struct ModuleIdentity {
    ContentKind kind = ContentKind::NotAModule;
    TrackerFormat format = TrackerFormat::Mod;
    std::string formatName;  // OtherModule: the format as libopenmpt or libxmp names it
};

// What a file's bytes hold, by their content, whatever the file's name. An XM, S3M or IT is
// known by its signature, a MOD by its mark at offset 1080. A file with none of these is what
// libopenmpt reads it as (a 15-sample MOD, or a module of another format); else a 15-sample MOD
// when its headers are plausible as one (sample volumes up to 64, finetunes up to 15, 1 to 128
// orders, order entries below 128: the pattern view has always shown such files); else a module
// of another format when libxmp knows it; else no module.
ModuleIdentity IdentifyModule(std::span<const std::uint8_t> file);

// The largest file the readers take, in bytes: 64 MiB, well above any XM, S3M or IT written
// by a tracker.
constexpr std::uintmax_t kLargestModuleFile = 64u << 20;

struct ModuleReading {
    std::optional<ModuleModel> model;
    std::optional<Failure> failure;  // "it is not a module...", or what libxmp could not read
};

// The model of a module file's bytes. A MOD over kImageSize bytes, a file over
// kLargestModuleFile, a file that is no module or a module of another format, and an XM, S3M
// or IT that libxmp cannot read (a false or cut header) fail with a message and no model.
ModuleReading ReadModuleModel(std::span<const std::uint8_t> file);

// The model of the MOD in a loaded image, as the pattern view reads it (DetectFormat, CellAt,
// ReadSamples): periods and effect digits as the cells hold them, the image's sample slots.
ModuleModel ModelOfImage(const ModuleImage& image);

// How the front doors name a module they do not take yet, from its model: `an XM module,
// "Title" (MilkyTracker XM 1.04, 8 channels), not a MOD module`.
std::string DescribeOtherModule(const ModuleModel& model);

// The same for a module of a format without a model: `a module of another format (669
// Composer), not a MOD module`; and for a file that is no module.
std::string DescribeOtherFormat(const std::string& formatName);
std::string DescribeNotAModule();

}  // namespace core
