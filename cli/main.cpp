// vantrel-cli: exports a module's song (MOD, XM, S3M or IT) as a TIC-80 cartridge, renders its sound, or prints
// the track texts of one of its patterns, from a shell.
#include <array>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cart/cart_file.h"
#include "core/cart/choices_file.h"
#include "core/cart/samples.h"
#include "core/cart/song_cells.h"
#include "core/cart/song_export.h"
#include "core/cart/text_cart_reader.h"
#include "core/cart/tic_file.h"
#include "core/convert/convert_pattern.h"
#include "core/file_kinds.h"
#include "core/module/load_module.h"
#include "core/module/module_model.h"
#include "core/module/pattern_view.h"
#include "core/sound/cart_playback.h"
#include "core/sound/module_audio.h"
#include "core/sound/wav_file.h"
#include "core/version.h"

namespace {

// Each command returns one of these up through Run to main, which hands it to the shell as the
// process status. The numbers are promised in the help's last lines, so scripts may test them.
// kBadInput also covers a failed write and any standard exception that reaches main.
enum ExitStatus { kDone = 0, kBadInput = 1, kWrongUsage = 2 };

// Printed verbatim by --help. It is a raw string without a delimiter word, so a closing
// parenthesis directly followed by a double quote inside the text would end it early. Limits and
// defaults are spelled out by hand here (pan 0 to 100, solo 0 to 3, 60 seconds for a cartridge)
// and have to be kept in step with Export and Render.
constexpr std::string_view kHelp = R"(Usage:
  vantrel-cli export SONG.mod OUT.tic [--orders FIRST-LAST] [--fold | --no-fold | --channels A,B,C,D]
                     [--settings FILE] [--instrument N:CHOICE]...
  vantrel-cli export SONG.xm OUT.lua [--orders FIRST-LAST] [--fold | --no-fold | --channels A,B,C,D]
                     [--pan PERCENT] [--settings FILE] [--instrument N:CHOICE]...
  vantrel-cli export TITLE.mod LEVEL.mod BOSS.mod... OUT.tic [--fold | --no-fold | --channels A,B,C,D]
  vantrel-cli tracks SONG.mod PATTERN
  vantrel-cli render SONG.mod OUT.wav [--cart | --module] [--seconds N] [--orders FIRST-LAST] [--solo C]
                                     [--fold | --no-fold | --channels A,B,C,D] [--pan PERCENT]
                                     [--settings FILE] [--instrument N:CHOICE]...
  vantrel-cli render CART.tic OUT.wav [--seconds N] [--solo C]
  vantrel-cli render CART.lua OUT.wav [--seconds N] [--solo C]
  vantrel-cli --help | --version

export   Writes a TIC-80 cartridge that plays the module's whole song: patterns and
         tracks, an SFX and a wave made from each sample it plays, and Lua code that
         steers TIC-80's music engine so every row plays at its time in the module.
         OUT.tic is the binary cartridge (TIC-80: load OUT.tic); OUT.lua is the text
         cartridge (TIC-80 PRO). A song longer than one bank's 60 patterns goes on in
         the cartridge's next banks (8 in all). Several modules make one cartridge of
         several songs, numbered 1, 2, 3... in the order given; it is not written when
         they do not fit in the 8 banks together.
         --orders exports orders FIRST to LAST of a single song only.
         A module of more than four channels is folded (--fold, the default):
         every channel's notes compete for TIC-80's four, the melody, the bass
         and the drums (merged on one channel) kept first, notes left out joining
         kept ones as chords (TIC-80's C); the summary says which module channels
         went where and what was dropped.
         --no-fold plays module channels 0 to 3 only; --channels plays module
         channels A, B, C and D (from 0) on TIC-80's channels 0 to 3, the same
         four for every song.
         --pan PERCENT gives an XM's, S3M's or IT's channels PERCENT (0 to 100) of
         their pan as TIC-80's left and right M levels: 100 the module's own, as
         libopenmpt plays it; 0, the default, keeps every channel centred.
         What was exported, shared, moved or dropped is told on standard error.
         --instrument N:CHOICE sets what sample N (from 1) becomes, over what the
         export finds; repeat it for more samples or choices. N is the number
         the tracker shows: a MOD's or S3M's sample, an XM's or IT's instrument
         (all its samples; an IT in sample mode: its sample). CHOICE is one of
           tone     a tone at the pitch found (a noise sample: tuned to its note)
           noise    TIC-80's noise
           off      left out: its notes become note-offs
           found    as the export finds it (tone or noise)
           +S, -S   every note S semitones higher or lower (+12: an octave up)
           wave=NAME  the wave of a tone: sample (the one found), square,
                    pulse25, pulse12 (12.5%), saw, triangle or sine
         --settings FILE reads the choices the window saved (song.mod.vantrel);
         --instrument choices go over the file's. Both are for a single song.
         SONG is a MOD (of any mark), XM, S3M or IT module, known by its content;
         an XM, S3M or IT of up to 16 MiB. Its patterns of more than 64 rows go on
         in the next TIC-80 pattern: --orders counts the module's orders, the
         summary the TIC-80 patterns they make.
tracks   Prints the four TIC-80 track texts that Convert gives for PATTERN, one line
         per channel.
render   Writes the sound of a song as a WAV file (44,100 Hz, 16-bit stereo). With
         --cart (the default) the module is exported as by export, and the
         cartridge is played by Vantrel's own model of TIC-80: its Lua code runs
         and steers the music engine, as in TIC-80. --module plays the module
         itself instead (libopenmpt), the channels the cartridge takes (all of
         them when folded), in the middle as TIC-80 plays them, from the first
         order of --orders. A .tic or .lua cartridge is played by the model too;
         one whose code cannot run is refused with the Lua error. --seconds sets
         the length (default: the song once through, or 60 for a cartridge). --solo C lets only
         TIC-80 channel C (0-3) be heard, or with --module the module's channel
         C alone. --instrument, --settings and --pan work as for export; with
         --pan, --module plays the module at that stereo separation.

The songs in your own game:
  Start your game from the exported cartridge (its code is the player and a TIC()
  that plays song 1: replace that TIC() with your game's), or, for a song that
  fits in bank 0, in TIC-80 open your game and type  load song.tic music  then
  load song.tic sfx , and copy the block of song.tic's code from
  "-- Vantrel player: start" to "-- Vantrel player: end" into your game's code.
  In your code: Vantrel.play(song, order) starts a song (1 from its first order
  by default), Vantrel.stop() silences it, Vantrel.loop = false stops a song at
  its end instead of looping, and Vantrel.update() goes once in every TIC().
  Vantrel.playing, Vantrel.song, Vantrel.order and Vantrel.row say what plays.

Exit status: 0 done, 1 bad input (the file's name and the reason on standard
error), 2 wrong usage.
)";

struct Usage {
    std::string problem;
};

// Hands the status back as an int so that a command can report and leave in one statement, return
// Fail(...). Messages go to standard error, which keeps standard output for the track texts, the
// help and the version.
int Fail(ExitStatus status, const std::string& message) {
    std::cerr << "vantrel-cli: " << message << "\n";
    if (status == kWrongUsage) std::cerr << "Try 'vantrel-cli --help'.\n";
    return status;
}

// The whole text has to be a number: "12" gives 12, while an empty text, "12x", "+3", " 3", a
// negative number or one too large for an int gives nothing. Callers therefore need no check for
// negative values, only for their own upper limit.
std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// FIRST-LAST, two orders from 0.
std::optional<core::ExportOptions> OrderRange(std::string_view text) {
    // Splits at the first dash: "3-12" gives 3 and 12, while "7" and "5-" give nothing. Only the
    // form is checked here; the two numbers are compared neither with each other nor with the
    // song.
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto first = Number(text.substr(0, dash));
    const auto last = Number(text.substr(dash + 1));
    if (!first || !last) return std::nullopt;
    // The other fields keep their defaults, so a caller that has already gathered options must
    // copy just the two orders out of this, as Export does, or use it as a base and fill in the
    // rest, as Render does.
    return core::ExportOptions{.firstOrder = *first, .lastOrder = *last};
}

// A,B,C,D: four channel numbers from 0.
std::optional<std::array<int, core::kTicChannels>> ChannelList(std::string_view text) {
    std::array<int, core::kTicChannels> channels{};
    for (int i = 0; i < core::kTicChannels; ++i) {
        const auto comma = text.find(',');
        // A comma must follow the first three numbers and must not follow the fourth. "0,1,4"
        // fails at the third number, which has no comma, and "0,1,4,5,6" fails at the fourth,
        // which still has one.
        if ((comma == std::string_view::npos) != (i == core::kTicChannels - 1)) return std::nullopt;
        // On the last round comma is npos, and substr(0, npos) takes all that is left.
        const auto channel = Number(text.substr(0, comma));
        if (!channel) return std::nullopt;
        channels[i] = *channel;
        // The last round needs its own case: npos + 1 wraps to 0, so substr would hand back the
        // same text instead of an empty one.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return channels;
}

// The musician's instrument choices asked for on the command line.
struct ChoiceOptions {
    std::optional<std::string> settings;  // --settings FILE
    core::InstrumentChoices choices;      // from --instrument, in their order
    // Lets the commands refuse these options where they make no sense: with several songs in
    // Export, with a cartridge in Render.
    bool Given() const { return settings || !choices.empty(); }
};

bool IsChoiceOption(const std::string& arg) { return arg == "--instrument" || arg == "--settings"; }

// Reads args[i], one of IsChoiceOption's, and its value; why it is wrong usage, when it is.
std::optional<std::string> ReadChoiceOption(const std::vector<std::string>& args, std::size_t& i, ChoiceOptions& options) {
    // Tested before i is advanced, since the value is read from the next word and there may be
    // none.
    if (i + 1 == args.size())
        return args[i] == "--instrument" ? "--instrument needs N:CHOICE, such as 1:noise" : "--settings needs a file";
    // Leaves i on the value, so the caller's loop steps on to the next option and does not take
    // the value for a file name.
    const std::string& value = args[++i];
    // i has already moved to the value, so the option's own word is one back.
    if (args[i - 1] == "--settings") {
        // A repeated --settings replaces the earlier file, whereas repeated --instrument options
        // all go into the same choices.
        options.settings = value;
        return std::nullopt;
    }
    // ReadChoiceArgument adds to options.choices and returns a text only when the argument is
    // wrong. Whether the module has such a sample is checked later, in ResolveChoices, once the
    // module is loaded.
    if (const auto problem = core::ReadChoiceArgument(value, options.choices)) return "--instrument " + *problem;
    return std::nullopt;
}

// The choices for the module, the settings file's first and the --instrument ones over them;
// an exit status when they cannot be used (the reason said).
std::optional<int> ResolveChoices(const ChoiceOptions& options, const std::string& module, int sampleSlots, bool byInstrument,
                                  core::InstrumentChoices& resolved) {
    // Export passes the same options.instruments for every module it loads, so the result has to
    // start empty each time.
    resolved.clear();
    const std::filesystem::path beside = core::ChoicesPathOf(module);
    std::error_code error;
    // Only a notice: a choices file lying beside the module is never applied unless --settings
    // names it, so the user is told why the result may differ from the window's. The error_code
    // overload of exists keeps a path that cannot be examined from throwing.
    if (!options.settings && std::filesystem::exists(beside, error))
        std::cerr << "Not used: the window's choices in " << beside.string() << " (--settings " << beside.string()
                  << " uses them).\n";
    if (options.settings) {
        const core::ChoicesReading reading = core::ReadChoicesFile(*options.settings);
        if (reading.failure) return Fail(kBadInput, *options.settings + ": " + reading.failure->message);
        // A slot problem in the file counts as bad input, status 1, while the same problem in an
        // --instrument option further down is wrong usage, status 2.
        if (const auto problem = core::SlotsProblem(reading.choices, sampleSlots, byInstrument))
            return Fail(kBadInput, *options.settings + ": " + *problem + " (" + module + ")");
        // Every unreadable line is listed before giving up, so the user can correct them all at
        // once. A file that is only partly readable is refused as a whole; its good lines are not
        // applied.
        if (!reading.problems.empty()) {
            for (const std::string& problem : reading.problems)
                std::cerr << "vantrel-cli: " << *options.settings << ": " << problem << "\n";
            return Fail(kBadInput, *options.settings + ": the settings file has lines that cannot be read; nothing was written");
        }
        resolved = reading.choices;
    }
    // Checked before the merge, so that the message blames the command line and not the settings
    // file.
    if (const auto problem = core::SlotsProblem(options.choices, sampleSlots, byInstrument))
        return Fail(kWrongUsage, "--instrument: " + module + ": " + *problem);
    // Replaces the file's whole entry for that sample; samples not named on the command line keep
    // what the file gave them.
    for (const auto& [sample, choice] : options.choices) resolved[sample] = choice;
    return std::nullopt;
}

// A module as the export reads it: a MOD's image, or another format's file and model.
struct LoadedSong {
    // Load allocates this for every song, so a non-null image does not mean the song is a MOD. The
    // test for that is whether module is null, and the methods below look at module first for this
    // reason.
    std::unique_ptr<core::ModuleImage> image;
    std::unique_ptr<core::ModuleFile> module;

    int Channels() const { return module ? module->channels : image->layout.channels; }
    // The numbers the instrument choices name: a MOD's or S3M's samples, an XM's or IT's instruments.
    int ChoiceSlots() const {
        // The count sets which sample numbers ResolveChoices accepts, so it has to count in the
        // same units as the tracker's numbering: instruments or samples, depending on the format.
        return module ? core::ChoiceSlots(*module->model) : static_cast<int>(core::ReadSamples(*image).size());
    }
    // False for a MOD, which has no module here, and for a model without instruments, such as an
    // IT in sample mode.
    bool ByInstrument() const { return module && module->model->hasInstruments; }
    // The source borrows raw pointers to the image and the module, so the LoadedSong must outlive
    // it. Moving the LoadedSong is harmless, because the objects stay where they are on the heap
    // and only the owning pointers move. The options are copied, so later changes to the caller's
    // do not reach it.
    core::SongSource Source(std::string name, const core::ExportOptions& options) const {
        return {.name = std::move(name), .image = image.get(), .options = options, .module = module.get()};
    }
};

// Loads a module of any format the export takes; on failure, says why on standard error.
std::optional<LoadedSong> Load(const std::string& path) {
    // The image must exist before LoadModule is called, as that fills it in place.
    LoadedSong song{std::make_unique<core::ModuleImage>(), nullptr};
    // Prints the reason and yields the empty result, so each failing case below is a single
    // return. Callers that get nothing back should only return kBadInput, since the message has
    // already been given.
    const auto say = [&](const std::string& reason) {
        Fail(kBadInput, path + ": " + reason);
        return std::nullopt;
    };
    // The file is tried as a MOD first. The reader for the other formats is used only when this
    // one finds the file too large or not a MOD.
    const core::LoadedModule loaded = core::LoadModule(path, *song.image);
    // Tries the file as one of the other formats. On success it moves song out, so the result has
    // to be returned at once and song not used again; on failure song is untouched.
    const auto other = [&]() -> std::optional<LoadedSong> {
        core::ModuleFileReading reading = core::ReadModuleFile(std::filesystem::path(path));
        if (!reading.module) return std::nullopt;
        song.module = std::make_unique<core::ModuleFile>(std::move(*reading.module));
        return std::move(song);
    };
    switch (loaded.outcome) {
        case core::LoadOutcome::Loaded: return song;
        case core::LoadOutcome::CannotOpen: return say("cannot be opened");
        case core::LoadOutcome::TooLarge: {
            // Too large for a MOD does not settle the matter, because the other formats may be
            // larger; the limit that failed here is kImageSize.
            if (auto read = other()) return read;
            // The lambda drops its reading when it fails, so the file is read once more to find
            // the reason. If it is also over the other reader's limit, that reader's message is
            // used; otherwise the MOD limit is what the user needs to hear.
            const core::ModuleFileReading reading = core::ReadModuleFile(std::filesystem::path(path));
            if (reading.tooLarge) return say(reading.failure->message);
            return say("is larger than the " + std::to_string(core::kImageSize) + " bytes a MOD module may have");
        }
        // The other reader is not tried here: reading stopped partway, which says nothing about
        // the format.
        case core::LoadOutcome::ReadStopped: return say(loaded.failure ? loaded.failure->message : "cannot be read");
        case core::LoadOutcome::NotMod: {
            if (auto read = other()) return read;
            const core::ModuleFileReading reading = core::ReadModuleFile(std::filesystem::path(path));
            // Takes the most telling reason there is: the other reader's, then the MOD reader's,
            // then a plain sentence when neither gave one.
            return say(reading.failure ? reading.failure->message : loaded.failure ? loaded.failure->message : "is not a module");
        }
    }
    // Reached only if the outcome is none of the values handled above.
    return std::nullopt;
}

// --fold, --no-fold and --channels A,B,C,D at args[i]: nothing when args[i] is none of them, an
// empty text when it is taken (i then at its last word), else what is wrong. Only one of them may
// be given; `given` holds the one seen.
std::optional<std::string> ChannelChoice(const std::vector<std::string>& args, std::size_t& i, core::ExportOptions& options,
                                         std::string& given) {
    // The reference stays on the option's word when i moves on to the channel list below, so the
    // later comparisons still see the option and not its value.
    const std::string& word = args[i];
    if (word != "--fold" && word != "--no-fold" && word != "--channels") return std::nullopt;
    // The same option may be repeated: "--channels 0,1,2,3 --channels 4,5,6,7" is accepted and the
    // last list counts. Two different ones are refused in either order.
    if (!given.empty() && given != word) return given + " and " + word + " cannot be given together";
    given = word;
    if (word == "--channels") {
        // The bounds check comes first, so --channels as the last word gives the same message as a
        // malformed list.
        const auto channels = i + 1 < args.size() ? ChannelList(args[++i]) : std::nullopt;
        if (!channels) return std::string("--channels takes four module channel numbers such as 0,1,4,5");
        options.channels = *channels;
    } else {
        options.channels = core::kFirstFourChannels;
    }
    // Only --fold turns folding on. Both callers start with it on, so --no-fold and --channels are
    // what turn it off.
    options.fold = word == "--fold";
    // An empty text, not nullopt: the callers read nullopt as "not my option" and go on to test
    // the word against the others.
    return std::string();
}

// Reads all the words first and only then touches files, so most usage mistakes are found before a
// module is loaded. The cartridge is written after every song has been loaded and exported, so a
// failure before that leaves the output file alone.
int Export(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    core::ExportOptions options;
    bool ordersGiven = false;
    bool channelsGiven = false;
    options.fold = true;
    std::string foldChoice;
    ChoiceOptions choices;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (IsChoiceOption(args[i])) {
            // ReadChoiceOption returns a text only for a mistake, unlike ChannelChoice below,
            // whose text may be empty and then means the option was taken.
            if (const auto problem = ReadChoiceOption(args, i, choices)) return Fail(kWrongUsage, *problem);
        } else if (const auto problem = ChannelChoice(args, i, options, foldChoice)) {
            if (!problem->empty()) return Fail(kWrongUsage, *problem);
            // Remembered because the channel numbers are checked against each module only when the
            // user chose them; the default four are not held against a module.
            channelsGiven = foldChoice == "--channels";
        } else if (args[i] == "--pan") {
            // --pan as the last word and a value that is no number both end up as nullopt, so one
            // message serves for them and for anything above 100.
            const auto percent = i + 1 < args.size() ? Number(args[i + 1]) : std::nullopt;
            if (!percent || *percent > 100) return Fail(kWrongUsage, "--pan takes a percent, 0 to 100");
            options.panPercent = *percent;
            ++i;
        } else if (args[i] == "--orders") {
            if (i + 1 == args.size()) return Fail(kWrongUsage, "--orders needs FIRST-LAST");
            const auto range = OrderRange(args[++i]);
            if (!range) return Fail(kWrongUsage, "--orders takes FIRST-LAST, two order numbers such as 0-15");
            // Only the two orders are copied, since assigning the whole range would reset the
            // fold, pan and channel options read so far.
            options.firstOrder = range->firstOrder;
            options.lastOrder = range->lastOrder;
            // Needed as a flag of its own, because the number of songs, which decides whether
            // --orders is allowed, is known only after the last word.
            ordersGiven = true;
        } else if (args[i].rfind("--", 0) == 0) {
            return Fail(kWrongUsage, "unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    // The last file name is the cartridge and all before it are modules, so two is the least that
    // makes sense.
    if (files.size() < 2) return Fail(kWrongUsage, "export takes one or more modules and a cartridge file name");
    const std::string cartName = files.back();
    files.pop_back();
    if (ordersGiven && files.size() > 1) return Fail(kWrongUsage, "--orders applies to a single song only");
    if (choices.Given() && files.size() > 1) return Fail(kWrongUsage, "--instrument and --settings apply to a single song only");
    // The ending of the name decides between the binary and the text cartridge. It is checked here
    // so that a wrong name is refused before any module is loaded.
    const auto form = core::CartFormOf(cartName);
    if (!form) return Fail(kWrongUsage, cartName + ": the cartridge's name must end in .tic or .lua");

    // Owns the songs whose images and models the sources below point to, so it has to live until
    // ExportSongs has returned. Its growth moves the LoadedSong objects but not what they own.
    std::vector<LoadedSong> loaded;
    std::vector<core::SongSource> songs;
    for (const std::string& file : files) {
        std::optional<LoadedSong> song = Load(file);
        if (!song) return kBadInput;
        // The song is moved in before its source is made; from here on loaded.back() is the one to
        // use, as song has been emptied.
        loaded.push_back(std::move(*song));
        if (const auto problem = core::ChannelsProblem(options.channels, loaded.back().Channels()); problem && channelsGiven)
            return Fail(kWrongUsage, file + ": --channels " + *problem);
        // Must come before Source, which copies options together with the instrument choices
        // written here.
        if (const auto status = ResolveChoices(choices, file, loaded.back().ChoiceSlots(), loaded.back().ByInstrument(),
                                               options.instruments))
            return *status;
        songs.push_back(loaded.back().Source(std::filesystem::path(file).filename().string(), options));
    }
    const core::ExportResult result = core::ExportSongs(songs);
    // The file's name goes in front only for a single song; with several, the failure is not
    // pinned on one of them here.
    if (result.failure)
        return Fail(kBadInput, (files.size() == 1 ? files[0] + ": " : std::string()) + core::NothingExported(*result.failure));
    if (const auto failure = core::WriteFileSafely(cartName, core::CartFileBytes(result.cart, *form)))
        return Fail(kBadInput, failure->message);
    std::vector<core::ExportSummary> summaries;
    for (const core::ExportedSong& song : result.songs) summaries.push_back(song.summary);
    for (const std::string& line : core::ExportReport(cartName, summaries)) std::cerr << line << "\n";
    // At most one song can have choices, so asking the first about instruments or samples is
    // enough. An empty sentence means there is nothing to tell.
    if (const std::string chosen = core::ChoicesSentence(options.instruments, loaded.size() == 1 && loaded[0].ByInstrument()); !chosen.empty()) std::cerr << chosen << "\n";
    return kDone;
}

int Tracks(const std::vector<std::string>& args) {
    if (args.size() != 2) return Fail(kWrongUsage, "tracks takes a module and a pattern number");
    const auto pattern = Number(args[1]);
    if (!pattern) return Fail(kWrongUsage, "the pattern number must be a whole number from 0");
    const std::optional<LoadedSong> song = Load(args[0]);
    if (!song) return kBadInput;
    // Has to come before the image is used: for these formats the image exists but does not hold
    // the song.
    if (song->module)
        return Fail(kBadInput, args[0] + ": it is an " + song->module->formatName +
                                   " module; the track texts are made from a MOD's patterns, as the window's pattern view shows them");
    const core::ModuleImage* image = song->image.get();
    // highestPattern is itself a valid number: with 12, pattern 12 is accepted and 13 refused.
    // Number has already ruled out negative ones.
    if (*pattern > image->highestPattern)
        return Fail(kBadInput, args[0] + ": pattern " + args[1] + " is not in the module, whose patterns are 0-" +
                                   std::to_string(image->highestPattern));
    const auto texts = core::DrawPattern(*image, *pattern);
    core::ChannelTexts channels;
    std::copy(texts.begin(), texts.end(), channels.begin());
    const core::ConvertedPattern converted = core::ConvertPattern(channels);
    // Checked before the first line is printed, so standard output gets either all the tracks or
    // nothing.
    if (converted.failure) return Fail(kBadInput, args[0] + ": " + converted.failure->message);
    // The tracks go to standard output, so they can be piped or redirected apart from the error
    // messages.
    for (const std::string& track : converted.tracks) std::cout << track << "\n";
    return kDone;
}

// In seconds. A longer --seconds is refused, whereas a song that runs longer is cut to this
// length; the figure also stands in the --seconds message in Render.
constexpr double kLongestRender = 3600;

// The song once through, in seconds, as the exported player plays it.
double SongSeconds(const core::PlayerSong& song) {
    double seconds = 0;
    // A tick lasts 2.5 / tempo seconds, 0.02 at tempo 125. A run of 64 rows with 6 ticks each at
    // that tempo thus adds 64 * 6 * 2.5 / 125 = 7.68 seconds. The runs must have a tempo other
    // than zero.
    for (const core::FlowRun& run : song.runs) seconds += run.rowCount * run.ticks * 2.5 / run.tempo;
    return seconds;
}

std::optional<double> Seconds(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value > 0) so that "nan", which from_chars accepts, is refused too, as it
    // compares false with everything. "inf" falls to the upper limit. Fractions such as 2.5 are
    // fine.
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > kLongestRender) return std::nullopt;
    return value;
}

// The module itself, as libopenmpt plays the four channels the cartridge takes (or one of them
// alone), centred as TIC-80 plays them, from the first order exported.
int RenderModuleSound(const std::string& module, const std::string& wav, const core::ModuleRenderOptions& options) {
    // The file is opened again although Load has read it, because RenderModule takes the file's
    // raw bytes and not the image or model made from them.
    std::ifstream in(module, std::ios::binary);
    if (!in) return Fail(kBadInput, module + ": cannot be opened");
    // The extra parentheses around the first argument keep this from being parsed as the
    // declaration of a function.
    const core::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const core::ModuleAudio rendered = core::RenderModule(bytes, options);
    if (rendered.failure) return Fail(kBadInput, module + ": " + rendered.failure->message);
    if (const auto failure = core::WriteFileSafely(wav, core::WavFileBytes(rendered.audio))) return Fail(kBadInput, failure->message);
    std::cerr << "Wrote " << wav << ": " << rendered.audio.Frames() << " frames of the module's sound\n";
    return kDone;
}

// A song goes two ways: a cartridge file is read as it is, while a module is exported in memory
// first, and both end in RenderCart. With --module the export is still made, for the song's length
// and for whether it was folded, but the sound then comes from RenderModuleSound.
int Render(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    // Optional, so that a given --orders can be told from none and refused for a cartridge.
    std::optional<core::ExportOptions> orders;
    std::optional<double> seconds;
    core::PlaybackOptions playback;
    std::optional<int> solo;
    bool moduleSound = false;
    // Gathers the channel and pan options while the words are read; they are copied into the
    // export's options further down, once the input is known to be a module.
    core::ExportOptions choice;
    choice.fold = true;
    std::string foldChoice;
    ChoiceOptions choices;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (IsChoiceOption(args[i])) {
            if (const auto problem = ReadChoiceOption(args, i, choices)) return Fail(kWrongUsage, *problem);
        } else if (const auto problem = ChannelChoice(args, i, choice, foldChoice)) {
            if (!problem->empty()) return Fail(kWrongUsage, *problem);
        } else if (args[i] == "--pan") {
            const auto percent = i + 1 < args.size() ? Number(args[i + 1]) : std::nullopt;
            if (!percent || *percent > 100) return Fail(kWrongUsage, "--pan takes a percent, 0 to 100");
            choice.panPercent = *percent;
            ++i;
        } else if (args[i] == "--cart" || args[i] == "--module") {
            // --cart and --module may both be given; the last one counts.
            moduleSound = args[i] == "--module";
        } else if (args[i] == "--solo") {
            const auto channel = i + 1 < args.size() ? Number(args[i + 1]) : std::nullopt;
            if (!channel || *channel >= core::kTicChannels) return Fail(kWrongUsage, "--solo takes a channel, 0 to 3");
            // The cartridge player takes a bit mask with one bit per channel, so channel 2 becomes
            // 4. The plain number is kept as well, for the module's own renderer.
            playback.audible = 1u << *channel;
            solo = *channel;
            ++i;
        } else if (args[i] == "--seconds" || args[i] == "--orders") {
            if (i + 1 == args.size()) return Fail(kWrongUsage, args[i] + " needs a value");
            const std::string& value = args[++i];
            if (args[i - 1] == "--seconds") {
                seconds = Seconds(value);
                // Seconds gives nothing for a bad value, and seconds would then look as if the
                // option had not been given, so the mistake has to be caught right here.
                if (!seconds) return Fail(kWrongUsage, "--seconds takes a length in seconds, above 0 and up to 3600");
            } else {
                orders = OrderRange(value);
                if (!orders) return Fail(kWrongUsage, "--orders takes FIRST-LAST, two order numbers such as 0-15");
            }
        } else if (args[i].rfind("--", 0) == 0) {
            return Fail(kWrongUsage, "unknown option " + args[i]);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2) return Fail(kWrongUsage, "render takes a song and a WAV file name");
    if (core::LowerCaseExtension(files[1]) != ".wav") return Fail(kWrongUsage, files[1] + ": the sound's name must end in .wav");
    const std::string songKind = core::LowerCaseExtension(files[0]);
    const bool cartFile = songKind == ".tic" || songKind == ".lua";
    // These options shape the export, which a finished cartridge no longer goes through. The
    // message names the channel option the user gave, or --fold as the example when there was
    // none.
    if (cartFile && (moduleSound || orders || !foldChoice.empty()))
        return Fail(kWrongUsage, "--module, --orders and " + (foldChoice.empty() ? std::string("--fold") : foldChoice) +
                                     " are for modules, not cartridges");
    if (cartFile && choices.Given()) return Fail(kWrongUsage, "--instrument and --settings are for modules, not cartridges");

    core::Cartridge cart;
    // The 60 stands for cartridges only; for a module it is replaced below by the song's own
    // length unless --seconds was given.
    double length = seconds.value_or(60);
    if (cartFile) {
        std::ifstream in(files[0], std::ios::binary);
        if (!in) return Fail(kBadInput, files[0] + ": cannot be opened");
        const core::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (songKind == ".lua") {
            core::TextCartReading reading = core::ReadTextCart({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
            if (reading.failure) return Fail(kBadInput, files[0] + ": " + reading.failure->message);
            cart = std::move(reading.cart);
        } else {
            core::TicReading reading = core::ReadTicFile(bytes);
            if (reading.failure) return Fail(kBadInput, files[0] + ": " + reading.failure->message);
            cart = std::move(reading.cart);
        }
    } else {
        const std::optional<LoadedSong> song = Load(files[0]);
        if (!song) return kBadInput;
        // Starts from the order range, or the defaults, and adds the other options by hand. A new
        // export option read into choice has to be copied here too, or render would ignore it.
        core::ExportOptions options = orders.value_or(core::ExportOptions{});
        options.fold = choice.fold;
        options.channels = choice.channels;
        options.panPercent = choice.panPercent;
        if (const auto status = ResolveChoices(choices, files[0], song->ChoiceSlots(), song->ByInstrument(), options.instruments))
            return *status;
        // The source points into song, which lives to the end of this block and so outlasts the
        // call.
        const core::ExportResult result = core::ExportSongs({song->Source("the module", options)});
        if (result.failure) return Fail(kBadInput, files[0] + ": " + result.failure->message);
        cart = result.cart;
        // Measured on the exported song, so with --orders the default length follows the part
        // exported. --module uses the same length, which keeps the two renderings comparable.
        length = seconds.value_or(std::min(kLongestRender, SongSeconds(result.songs[0].player)));
        if (moduleSound) {
            core::ModuleRenderOptions heard;
            // A folded export draws on every module channel, so all of them are played; otherwise
            // just the four that were chosen.
            heard.channels = result.songs[0].summary.folded ? core::kEveryChannel : choice.channels;
            heard.solo = solo;
            heard.startOrder = options.firstOrder;
            heard.seconds = length;
            // libopenmpt's stereo separation scales every channel's pan as --pan does.
            heard.stereoSeparation = options.panPercent;
            return RenderModuleSound(files[0], files[1], heard);
        }
    }
    // With --seconds absent, length is by now 60 for a cartridge or the song's own length for a
    // module.
    const core::CartRender render = core::RenderCart(cart, length, playback);
    if (render.failure) return Fail(kBadInput, files[0] + ": the cartridge's code cannot be played: " + render.failure->message);
    if (const auto failure = core::WriteFileSafely(files[1], core::WavFileBytes(render.audio))) return Fail(kBadInput, failure->message);
    std::cerr << "Wrote " << files[1] << ": " << render.audio.Frames() << " frames, " << render.ticks.size() << " TIC-80 frames\n";
    return kDone;
}

int Run(const std::vector<std::string>& args) {
    // Checked first, since the lines below read args[0] and step past it.
    if (args.empty()) return Fail(kWrongUsage, "no command given");
    const std::string& command = args[0];
    // The commands get their words without the command's name, so their loops and file counts
    // start at 0.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h") {
        std::cout << kHelp;
        return kDone;
    }
    if (command == "--version") {
        std::cout << "vantrel-cli " << core::kVersion << "\n";
        return kDone;
    }
    if (command == "export") return Export(rest);
    if (command == "tracks") return Tracks(rest);
    if (command == "render") return Render(rest);
    return Fail(kWrongUsage, "unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Leaves out argv[0], the program's own name, so args[0] in Run is the command.
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "vantrel-cli: " << error.what() << "\n";
        return kBadInput;
    }
}
