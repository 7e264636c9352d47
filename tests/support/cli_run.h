// cli_run.h: runs a program of the project as a user runs it from a shell, for the tests of the
// command line.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

struct CliOutcome {
    int status = -1;  // the exit status, -1 when the program did not exit
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The text in single quotes for the shell, its own single quotes kept.
inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `program` with `args` and no standard input; its output and errors go to the files "out"
// and "err" of `folder`, and are read back.
inline CliOutcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& folder) {
    std::string command = ShellQuoted(program);
    for (const auto& arg : args) command += " " + ShellQuoted(arg);
    command += " >" + ShellQuoted((folder / "out").string()) + " 2>" + ShellQuoted((folder / "err").string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(folder / "out"), ReadText(folder / "err")};
}

}  // namespace test_support
