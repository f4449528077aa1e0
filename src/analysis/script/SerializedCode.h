#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Python's serialisations that carry code, read without being loaded.
//
// A pickle names the functions it calls as it loads (`os.system`, `builtins.exec`) and hands
// them arguments: `pickledCalls` walks its opcodes as the unpickler would, keeping only strings,
// lists and tuples of them, and what it cannot know as unknown. A marshalled code object hides
// its program in bytecode whose layout changes with every Python release: `marshalledStrings`
// gives the names and string constants it holds, which is what a reader can honestly say of it.
//
// Both are pure and thread-safe, stop at the first byte they cannot read, return at most
// `limit` items, and copy at most a few times the input's size whatever its memo and
// references repeat.
namespace quillon::analysis::script {

struct PickledValue {
    bool known = false;  // a string, or a list or tuple of known strings
    bool list = false;
    std::string text;
    std::vector<std::string> items;
};

struct PickledCall {
    std::string function;  // "os.system", "builtins.exec", "subprocess.check_output"
    std::vector<PickledValue> arguments;
};

std::vector<PickledCall> pickledCalls(std::string_view data, std::size_t limit = 64);

// Whether `data` starts as a binary pickle does (protocol 2 and later).
bool looksPickled(std::string_view data);

std::vector<std::string> marshalledStrings(std::string_view data, std::size_t limit = 256);

// The calls a YAML document makes when PyYAML's unsafe loader builds it: each
// `!!python/object/apply:module.function` (or `/new:`) tag with its arguments, written as a
// flow sequence (`[a, [b, c]]`) or a block one (`- a` lines). Scalars plain or quoted.
std::vector<PickledCall> yamlPythonCalls(std::string_view text, std::size_t limit = 64);

}  // namespace quillon::analysis::script
