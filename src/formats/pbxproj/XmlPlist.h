#pragma once

#include <string_view>
#include <vector>

#include "formats/pbxproj/PlistValue.h"

namespace quillon::formats::pbxproj {

// Whether a property list's text is in the XML form (Xcode reads project files in it as well
// as in the old-style form): "<?xml", "<!DOCTYPE" or "<plist" first, past a byte-order mark
// and white space.
bool isXmlPlist(std::string_view text);

// Reads an XML property list into the same document the old-style reader makes: dictionaries
// (keys in file order), arrays, strings, and integers, reals, dates and booleans as strings;
// <data> keeps its base64 text. Lines are those of the elements. Containers nested deeper than
// PlistReader::kMaxDepth are left out and reported; the walk keeps its own stack. A malformed
// document yields what could be read and the parser's error. Never throws; thread-safe.
PlistDocument readXmlPlist(std::string_view text);

// Every <string> and <key> text of an XML property list that `keep` chooses, with its line.
std::vector<QuotedString> xmlStrings(std::string_view text, bool (*keep)(std::string_view text));

}  // namespace quillon::formats::pbxproj
