#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Regex.h"

// Linear-time matchers for the XcodeSpy detector's script patterns. Each returns exactly what
// ICU returns for its pattern (the same matches, groups and order) on valid UTF-8 text, without
// compiling a pattern in every process that scans. Thread-safe.
namespace quillon::detectors::xcodespy {

using MatchVisitor = std::function<bool(const platform::Regex::Match&)>;

// `\b([a-zA-Z_][a-zA-Z0-9_]*)\s*=\s*['"]([^'"]*)['"]`
void findAssignments(std::string_view text, const MatchVisitor& visit);
// `eval\s+["']`
void findEvalPrefixes(std::string_view text, const MatchVisitor& visit);
// `["']`
void findQuotes(std::string_view text, const MatchVisitor& visit);
// `[a-zA-Z]{1,4}\s*=\s*['"][^'"]{1,8}['"]`
void findShortAssignments(std::string_view text, const MatchVisitor& visit);
// `\$[a-zA-Z]{1,5}`
void findExpansions(std::string_view text, const MatchVisitor& visit);

// The text without the matches a finder visits.
std::string removeMatches(std::string_view text,
                          void (*find)(std::string_view, const MatchVisitor&));
// How many matches a finder visits.
std::size_t countMatches(std::string_view text,
                         void (*find)(std::string_view, const MatchVisitor&));

}  // namespace quillon::detectors::xcodespy
