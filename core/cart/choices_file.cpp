/*
 * Turns the instrument choices of a module's samples into lines of text and back. Reading runs
 * from the file's bytes through a check of the first line to one parse per sample line, and errors
 * come in two grades: a bad file or first line sets `failure` and gives no choices, while a bad
 * line adds to `problems` and the reading goes on. The parser does not know how many samples the
 * module has, so KeepSamplesOfModule has to run on the result afterwards. Writing builds the whole
 * text in memory before the file is touched.
 */
#include "core/cart/choices_file.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <variant>

#include "core/cart/cart_file.h"
#include "core/text_rows.h"

namespace core {

namespace {

constexpr std::uintmax_t kLargestFile = 64 * 1024;  // far more than 255 samples' lines

// The words are views into `line`, so the text behind it must outlive them. A blank line gives no
// words.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// The whole text must be the number: "12x" stops short of the end and a value too large for int
// sets the error, so both give nullopt. from_chars takes a leading minus but no plus.
std::optional<int> WholeNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct SampleLine {
    int sample = 0;
    InstrumentChoice choice;
};

// One sample's line, or why it cannot be read.
std::variant<SampleLine, std::string> ReadSampleLine(std::string_view line) {
    // Two words are enough: "sample 3" alone is read as a choice of all defaults, which can undo
    // an earlier line for sample 3.
    const std::vector<std::string_view> words = Words(line);
    if (words.size() < 2 || words[0] != "sample") return std::string("it does not start with \"sample\" and a number");
    SampleLine read;
    const auto sample = WholeNumber(words[1]);
    if (!sample || *sample < 1) return "\"" + std::string(words[1]) + "\" is not a sample number from 1";
    read.sample = *sample;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // A word without '=' is all key with an empty value, so "transpose" alone is refused as
        // not being a number.
        const auto equals = word.find('=');
        const std::string_view key = word.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
        const std::string quoted = "\"" + std::string(word) + "\"";
        if (key == "kind") {
            const auto kind = SoundKindNamed(value);
            if (!kind) return quoted + ": the kind is found, tone, noise or off";
            read.choice.kind = *kind;
        } else if (key == "transpose") {
            // One plus is taken off because WholeNumber refuses it. A second sign is then ruled
            // out here, or "+-5" would be read as -5.
            const std::string_view digits = value.starts_with('+') ? value.substr(1) : value;
            const auto semitones = digits.starts_with('+') || (value.starts_with('+') && digits.starts_with('-'))
                                       ? std::nullopt
                                       : WholeNumber(digits);
            if (!semitones || *semitones < -kMostTranspose || *semitones > kMostTranspose)
                return quoted + ": the transposition is a number of semitones from -" + std::to_string(kMostTranspose) +
                       " to +" + std::to_string(kMostTranspose);
            read.choice.transpose = *semitones;
        } else if (key == "wave") {
            const auto shape = WaveShapeNamed(value);
            if (!shape) return quoted + ": the wave is sample, square, pulse25, pulse12, saw, triangle or sine";
            read.choice.wave = *shape;
        } else {
            // One unknown word gives up the whole line, with the settings already read from it.
            return quoted + " is not kind=, transpose= or wave=";
        }
    }
    return read;
}

}  // namespace

// Adding to the path's text keeps the module's own extension, so "song.mod" and "song.xm" in one
// folder have separate settings files.
std::filesystem::path ChoicesPathOf(const std::filesystem::path& module) {
    std::filesystem::path path = module;
    path += ".vantrel";
    return path;
}

// A plus is written for a transposition above 0, a minus comes from to_string, and 0 has no sign;
// ReadSampleLine takes all three. Choices that are all defaults give the header line alone, which
// reads back as no choices.
std::string ChoicesText(const InstrumentChoices& choices) {
    std::string text = std::string(kChoicesHeader) + "\n";
    for (const auto& [sample, choice] : choices) {
        if (choice.IsDefault()) continue;
        text += "sample " + std::to_string(sample) + " kind=" + std::string(NameOf(choice.kind)) + " transpose=" +
                (choice.transpose > 0 ? "+" : "") + std::to_string(choice.transpose) + " wave=" +
                std::string(NameOf(choice.wave)) + "\n";
    }
    return text;
}

ChoicesReading ReadChoicesText(std::string_view text) {
    ChoicesReading reading;
    const std::vector<std::string> lines = SplitRows(text);
    const std::string_view first = lines.empty() ? std::string_view() : std::string_view(lines[0]);
    // Comparing words lets extra blanks in the header pass. The version is compared as text, so
    // "01" is not "1", and kChoicesHeader must keep its two words for the [1] below.
    const std::vector<std::string_view> header = Words(first);
    if (header.size() != 2 || header[0] != "vantrel-choices") {
        reading.failure = Failure{"it is not a Vantrel settings file (its first line is not \"" + std::string(kChoicesHeader) + "\")"};
        return reading;
    }
    if (header[1] != Words(kChoicesHeader)[1]) {
        reading.failure = Failure{"it is of version " + std::string(header[1]) + ", and this Vantrel reads version " +
                                  std::string(Words(kChoicesHeader)[1]) + " only"};
        return reading;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::vector<std::string_view> words = Words(line);
        // The test is on the first word, so an indented '#' line is skipped too. A '#' after a
        // sample's settings is no comment: it is read as an unknown key and the line is refused.
        if (words.empty() || words[0].starts_with('#')) continue;
        // A good line replaces the sample's whole choice and is not merged: after "sample 3
        // kind=noise", a later "sample 3 transpose=2" leaves the kind at its default.
        auto read = ReadSampleLine(line);
        if (auto* problem = std::get_if<std::string>(&read))
            reading.problems.push_back("line " + std::to_string(i + 1) + ": " + *problem);
        else
            reading.choices[std::get<SampleLine>(read).sample] = std::get<SampleLine>(read).choice;
    }
    return reading;
}

ChoicesReading ReadChoicesFile(const std::filesystem::path& path) {
    // Each failure starts from a fresh reading, so it carries no choices or problems.
    const auto failed = [&](const std::string& why) {
        ChoicesReading reading;
        reading.failure = Failure{"Cannot read the settings file \"" + path.filename().string() + "\": " + why + "."};
        return reading;
    };
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return failed("it is not there, or not a regular file");
    // When the size cannot be found, file_size returns the largest uintmax_t, so that case is
    // refused here as well.
    if (std::filesystem::file_size(path, error) > kLargestFile) return failed("it is larger than a settings file can be");
    std::ifstream in(path, std::ios::binary);
    if (!in) return failed("it cannot be opened");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ChoicesReading reading = ReadChoicesText(text);
    // ReadChoicesText words its failures without a capital or full stop so that they fit inside
    // this sentence.
    if (reading.failure) return failed(reading.failure->message);
    return reading;
}

// With 31 slots, sample 31 stays and 32 goes. erase returns the next entry, so the loop steps on
// by itself only past an entry it keeps.
void KeepSamplesOfModule(ChoicesReading& reading, int sampleSlots) {
    for (auto at = reading.choices.begin(); at != reading.choices.end();) {
        if (at->first <= sampleSlots) {
            ++at;
            continue;
        }
        reading.problems.push_back("sample " + std::to_string(at->first) + ": the module has " + std::to_string(sampleSlots) +
                                   " samples, so its choice is left out");
        at = reading.choices.erase(at);
    }
}

// Choices that are all defaults still write a file, holding just the header.
std::optional<Failure> WriteChoicesFile(const std::filesystem::path& path, const InstrumentChoices& choices) {
    const std::string text = ChoicesText(choices);
    return WriteFileSafely(path, Bytes(text.begin(), text.end()));
}

}  // namespace core
