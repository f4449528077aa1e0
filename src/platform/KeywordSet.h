#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// Which of up to 64 keywords (of at most 255 characters together, so that the automaton's
// table stays small enough for the first-level cache) occur in a text, found in one pass.
// Keywords are ASCII; ASCII letters of the text are compared without case, every other byte
// exactly, so on a lowercased text it answers what `find` of each keyword would. Immutable
// after construction; thread-safe.
class KeywordSet {
  public:
    explicit KeywordSet(const std::vector<std::string_view>& keywords);

    // How a search runs. On x86-64 processors with AVX2 a vector prefilter (byte shuffles, 32
    // positions per step) finds where keywords may start and only those places are checked;
    // elsewhere one automaton reads every byte. Both give the same answer.
    enum class Engine { automaton, shuffles };
    static bool supports(Engine engine);

    // Bit i set when keyword i occurs, by the fastest engine this processor supports. Stops
    // early once every keyword was seen.
    std::uint64_t find(std::string_view text) const;
    // The same for a text of ASCII bytes only, or nothing when it holds any other byte: the
    // check and the search in one pass.
    std::optional<std::uint64_t> findInAscii(std::string_view text) const;
    // What `find` answers on the full lowercase of a text (lowercase(), ICU's root locale), for
    // any text. Lowercasing a character outside ASCII gives ASCII for two only, U+0130 (an i
    // and a dot above) and U+212A (the Kelvin sign, k): a text with neither is searched as it
    // stands, its ASCII folded as it is read, with no copy; only one with them is lowercased, in
    // pieces of 1 MiB.
    std::uint64_t findInLowercase(std::string_view text) const;
    // The same by a given engine, which must be supported; for tests and benchmarks.
    std::uint64_t findWith(Engine engine, std::string_view text) const;
    std::size_t size() const { return count_; }

  private:
    std::uint64_t findByAutomaton(std::string_view text) const;

    std::vector<std::string> folded_;  // the keywords with letters in lower case
    // Where each keyword's three bytes for the vector prefilter start: its rarest window in
    // project files, so that the prefilter rarely stops where no keyword is.
    std::vector<std::uint8_t> windows_;
    std::vector<std::uint8_t> buckets_;  // each keyword's bucket in the prefilter
    std::vector<std::uint8_t> next_;     // state * 256 + byte -> state
    std::vector<std::uint64_t> found_;   // state -> keywords ending here
    std::size_t count_ = 0;
    std::size_t longest_ = 0;
    std::size_t firstAccepting_ = 0;  // states from here on find something
};

}  // namespace quillon::platform
