// fuzz_choices.cpp: any bytes as an instrument settings file beside a module, and as a
// command-line choice.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "core/cart/choices_file.h"
#include "core/cart/instrument_choices.h"
#include "fuzz/fuzz_checks.h"

namespace {

using fuzz::Require;

// Both readers below are held to this rule: whatever the input bytes, a choice they yield is in
// range and has a printable kind and wave.
void CheckChoice(int sample, const core::InstrumentChoice& choice) {
    Require(sample >= 1, "a choice for a sample number below 1", std::to_string(sample));
    Require(choice.transpose >= -core::kMostTranspose && choice.transpose <= core::kMostTranspose, "a transposition out of range",
            std::to_string(choice.transpose));
    Require(!core::NameOf(choice.kind).empty() && !core::NameOf(choice.wave).empty(), "a kind or wave without a name");
}

void CheckSettings(std::string_view text) {
    core::ChoicesReading reading = core::ReadChoicesText(text);
    // A failure is all or nothing, while problems belong to single lines and may come beside
    // choices read from other lines.
    if (reading.failure) {
        Require(!reading.failure->message.empty(), "a failure that gives no reason");
        Require(reading.choices.empty() && reading.problems.empty(), "choices or problems with a failure", reading.failure->message);
        return;
    }
    for (const std::string& problem : reading.problems) Require(problem.starts_with("line "), "a problem that names no line", problem);
    for (const auto& [sample, choice] : reading.choices) CheckChoice(sample, choice);
    // What the window saves of them reads back the same, with nothing wrong.
    core::InstrumentChoices kept;
    // Choices equal to the default are left out of the expected map, so the comparison below also
    // demands that they vanish in the round trip.
    for (const auto& [sample, choice] : reading.choices)
        if (!choice.IsDefault()) kept[sample] = choice;
    const core::ChoicesReading again = core::ReadChoicesText(core::ChoicesText(reading.choices));
    Require(!again.failure && again.problems.empty(), "saved choices that do not read back");
    Require(again.choices == kept, "saved choices that read back different");
    // Comes last because it trims the reading in place, and the round trip above needs every
    // choice. With 31 samples, a choice for 31 may stay and one for 32 must go.
    core::KeepSamplesOfModule(reading, 31);
    for (const auto& [sample, choice] : reading.choices) Require(sample <= 31, "a sample the module lacks is kept");
}

void CheckArgument(std::string_view text) {
    // Starts with one entry, so that a failed read that clears or alters earlier choices shows up;
    // an empty map would hide a clearing.
    core::InstrumentChoices choices{{1, {.kind = core::SoundKind::Noise}}};
    const core::InstrumentChoices before = choices;
    if (const auto problem = core::ReadChoiceArgument(text, choices)) {
        Require(choices == before, "a choice that cannot be read changed the choices", *problem);
        return;
    }
    for (const auto& [sample, choice] : choices) CheckChoice(sample, choice);
}

}  // namespace

// The text views the input bytes directly, with no terminating zero, so the readers must keep to
// its length.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        CheckSettings(text);
        CheckArgument(text);
    } catch (const std::exception& error) {
        // Does not return: it prints the exception's text and traps, so libFuzzer keeps the input.
        fuzz::Broken("an exception escaped the choices' readers", error.what());
    }
    return 0;
}
