/*
 * Tests the readers for Xcode project files and the files around them. These are the
 * brace-and-semicolon property-list reader, with its record filter and error reporting, and the
 * project model built from either that text or the XML form. They also include the streaming scan
 * of quoted strings, xcconfig settings, the expansion of setting references, scheme action
 * scripts, and dumps of sample projects checked against stored files. Many checks pin the 1-based
 * line a value came from as well as the value itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

#include "formats/pbxproj/ProjectModel.h"
#include "formats/pbxproj/ProjectModelDump.h"
#include "formats/pbxproj/XmlPlist.h"
#include "formats/xcconfig/SettingExpansion.h"
#include "formats/xcconfig/XcconfigFile.h"
#include "formats/xcscheme/SchemeFile.h"
#include "support/Golden.h"
#include "support/ProjectText.h"
#include "support/RowName.h"

namespace quillon::formats {
namespace {

using pbxproj::PlistReader;
using pbxproj::PlistValue;

// One value as written after `k =`, and the string it must decode to.
struct StringCase {
    const char* name;
    const char* text;
    const char* value;
};

class PlistStrings : public ::testing::TestWithParam<StringCase> {};

TEST_P(PlistStrings, DecodeAsXcodeWrites) {
    // The document's texts are views of this text, which must outlive it.
    const std::string text = std::string("{ k = ") + GetParam().text + "; }";
    // Each row changes only the value in a one-key dictionary. For OctalEscape the reader sees `{
    // k = "a\101b"; }`, and octal 101 is A, so k must read aAb.
    const auto document = PlistReader::read(text);
    EXPECT_EQ(document.error, "");
    EXPECT_EQ(document.root.string("k"), GetParam().value);
}

// The rows cover unquoted words with dots, slashes and hyphens, the backslash escapes, \U with
// four hex digits, three-digit octal, single quotes as delimiters, and an empty quoted string.
INSTANTIATE_TEST_SUITE_P(
    Reader, PlistStrings,
    ::testing::Values(StringCase{"Unquoted", "/bin/sh", "/bin/sh"},
                      StringCase{"UnquotedWithDots", "com.apple.product-type.application",
                                 "com.apple.product-type.application"},
                      StringCase{"LineFeedAndTab", R"("a\nb\tc")", "a\nb\tc"},
                      StringCase{"QuoteAndBackslash", R"("say \"hi\" \\ ok")", "say \"hi\" \\ ok"},
                      StringCase{"UnicodeEscape", R"("caf\U00e9")", "caf\u00e9"},
                      StringCase{"OctalEscape", R"("a\101b")", "aAb"},
                      StringCase{"SingleQuoted", "'x y'", "x y"},
                      StringCase{"EmptyQuoted", "\"\"", ""}),
    testing::RowName());

TEST(Reader, CommentsDataArraysAndLines) {
    const auto document = PlistReader::read(
        "// !$*UTF8*$!\n{\n\t/* a comment */\n\ta = (x, \"y\", );\n\tb = <0fA0 41>;\n\t"
        "c = { d = e; };\n}\n");
    EXPECT_EQ(document.error, "");
    const PlistValue* a = document.root.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 2u);
    EXPECT_EQ(a->items[1].text, "y");
    EXPECT_EQ(a->line, 4u);
    EXPECT_EQ(document.root.find("b")->text, std::string("\x0f\xa0\x41", 3));
    EXPECT_EQ(document.root.find("c")->string("d"), "e");
    EXPECT_EQ(document.root.find("c")->line, 6u);
}

TEST(Reader, BrokenInputKeepsWhatWasRead) {
    const struct {
        const char* name;
        std::string text;
        const char* error;
        std::uint32_t line = 1;
    } cases[] = {
        {"truncatedDictionary", "{ a = b; c = \"d", "unterminated string"},
        {"missingSemicolon", "{ a = b c = d; }", "expected ';'"},
        {"missingSemicolonBeforeALineBreak", "{\n a = b\n\n c = d; }", "expected ';'", 4},
        {"unterminatedComment", "{ a = b; /* x", "unterminated comment"},
        {"lineCommentToTheEnd", "{ a = b; // x", "unterminated dictionary"},
        {"lineCommentsThenText", "{ a = b; // x }\n// y\n\n c = ", "unexpected end of file", 4},
        // The last byte is a line break: the error stands on the line it ends.
        {"unterminatedCommentOverLines", "{ a = b;\n /* x\n y\n", "unterminated comment", 3},
        {"deepNesting",
         [] {
             // This builds 100000 unclosed `{a=` levels. The reader must stop with the depth error
             // instead of descending through all of them.
             std::string text;
             for (int i = 0; i < 100000; ++i) {
                 text += "{a=";
             }
             return text;
         }(),
         "nesting too deep"},
        {"empty", "", "empty property list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = PlistReader::read(c.text);
        EXPECT_EQ(document.error, c.error);
        EXPECT_EQ(document.errorLine, c.line);
    }
    // Values read before an error are kept: a = b survives the unterminated string that follows
    // it.
    const auto partial = PlistReader::read("{ a = b; c = \"d");
    EXPECT_EQ(partial.root.string("a"), "b");
}

// Records stepped over directly must leave the document exactly as reading them first does:
// the same values, lines and first error, whatever the record looks like.
TEST(Reader, SkippedRecordsGiveTheSameDocumentEitherWay) {
    // Gets each object's key and isa. It drops every PBXBuildFile and every PBXFileReference
    // except the one keyed KEEP, so a row can show filtering by key apart from filtering by isa.
    const auto skip = [](std::string_view key, std::string_view isa) {
        return isa == "PBXBuildFile" || (isa == "PBXFileReference" && key != "KEEP");
    };
    // The rows place the isa where a quick scan could misjudge it: across lines, quoted, after a
    // comment, not first, or as a longer or slash-joined key. Other rows put braces, quotes and
    // comments inside the record, and some texts are cut off partway through it.
    const struct {
        const char* name;
        std::string objects;
    } cases[] = {
        {"asXcodeWrites",
         "\t\tB1 /* a.swift in Sources */ = {isa = PBXBuildFile; fileRef = F1 /* a.swift */; };\n"
         "\t\tF1 /* a.swift */ = {isa = PBXFileReference; path = a.swift; sourceTree = "
         "\"<group>\"; };\n"
         "\t\tKEEP = {isa = PBXFileReference; path = Base.xcconfig; };\n"
         "\t\tG = {isa = PBXGroup; children = (F1, KEEP); };\n"},
        {"acrossLines", "B1 = {\n\t\t\tisa = PBXBuildFile;\n\t\t\tfileRef = F1;\n\t\t};\nx = y;\n"},
        {"noSpaces", "B1={isa=PBXBuildFile;fileRef=F1;};x=y;"},
        {"carriageReturns", "B1 = {\r\nisa = PBXBuildFile;\r\n};\r\nx = y;\r\n"},
        {"commentBeforeTheIsa", "B1 = { /* c */ isa = PBXBuildFile; }; x = y;"},
        {"quotedIsa", "B1 = {isa = \"PBXBuildFile\"; a = \"}\"; }; x = y;"},
        {"quotedIsaKey", "B1 = {\"isa\" = PBXBuildFile; }; x = y;"},
        {"isaNotFirst", "B1 = {fileRef = F1; isa = PBXBuildFile; }; x = y;"},
        {"longerKeyThanIsa", "B1 = {isab = PBXBuildFile; }; x = y;"},
        {"isaFollowedBySlash", "B1 = {isa/x = PBXBuildFile; }; x = y;"},
        {"slashInTheIsa", "B1 = {isa = PBXBuildFile/x; }; x = y;"},
        {"commentRightAfterTheIsa", "B1 = {isa = PBXBuildFile/* c */; }; x = y;"},
        {"keptRecord", "B1 = {isa = PBXGroup; children = (); }; x = y;"},
        {"bracesAndCommentsInside",
         "B1 = {isa = PBXBuildFile; a = {b = (c, \"}\", '{'); }; /* } */ d = e; // }\n}; x = y;"},
        {"escapesInside", "B1 = {isa = PBXBuildFile; a = \"\\\"}\"; }; x = y;"},
        {"arrayValue", "B1 = (isa, PBXBuildFile); x = y;"},
        // Records inside arrays, and records inside those, in either order.
        {"recordsInArrays",
         "T = {a = ({isa = PBXBuildFile;}, {E = {isa = PBXBuildFile;}; F = 1;}, "
         "{isa = PBXFileReference;}); "
         "KEEP = ({K = {isa = PBXBuildFile;};}, {isa = PBXFileReference;}, "
         "{KEEP = {isa = PBXFileReference;};}); }; x = y;"},
        {"missingSemicolonAfter", "B1 = {isa = PBXBuildFile; } x = y;"},
        {"unterminatedRecord", "B1 = {isa = PBXBuildFile; a = b;"},
        {"endsAfterTheIsa", "B1 = {isa = PBXBuildFile"},
        {"endsInTheIsaKey", "B1 = {is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "// !$*UTF8*$!\n{\n\tobjects = {\n" + c.objects + "\n\t};\n}\n";
        // `direct` steps over skipped records, using the default. `stepwise` passes false to read
        // each record before dropping it. Root, error and errorLine must all match between the
        // two.
        const auto direct = PlistReader::read(text, skip);
        const auto stepwise = PlistReader::read(text, skip, false);
        EXPECT_EQ(direct.root, stepwise.root);
        EXPECT_EQ(direct.error, stepwise.error);
        EXPECT_EQ(direct.errorLine, stepwise.errorLine);
    }
    // A skipped record in an array leaves the array in its parent.
    const auto withArray = PlistReader::read(
        "{ T = {isa = PBXNativeTarget; buildPhases = (P1, {isa = PBXBuildFile;}); }; }", skip);
    // The array still holds two items, P1 and the record, so a skipped record inside an array is
    // not removed from that array.
    const PlistValue* phases = withArray.root.find("T")->find("buildPhases");
    ASSERT_NE(phases, nullptr);
    EXPECT_EQ(phases->items.size(), 2u);
    // The records Xcode writes are left out; the others kept.
    const std::string text = std::string("{ objects = {") + cases[0].objects + "}; }";
    const auto document = PlistReader::read(text, skip);
    const PlistValue* objects = document.root.find("objects");
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(objects->entries.size(), 2u);
    EXPECT_EQ(objects->entries[0].key, "KEEP");
    EXPECT_EQ(objects->entries[1].key, "G");
}

// projectText renders the layout as a project file. The phase, rule, setting and base
// configuration placed in the layout must come back on the single target.
TEST(Model, TargetsPhasesRulesSettingsAndTheirLines) {
    testing::ProjectLayout layout;
    layout.phases.push_back({"Lint", "swiftlint\n"});
    layout.rules.push_back({"*.txt", "cat \"$INPUT_FILE_PATH\""});
    layout.settings = {{"SWIFT_VERSION", "5.0"}};
    layout.baseConfiguration = "Config/Base.xcconfig";
    const auto model = pbxproj::readProjectModel(testing::projectText(layout));
    EXPECT_EQ(model.error, "");
    ASSERT_EQ(model.targets.size(), 1u);
    const auto& target = model.targets[0];
    EXPECT_EQ(target.name, "App");
    EXPECT_EQ(target.kind, pbxproj::Target::Kind::native);
    ASSERT_EQ(target.phases.size(), 1u);
    EXPECT_EQ(target.phases[0].name, "Lint");
    EXPECT_EQ(target.phases[0].script, "swiftlint\n");
    EXPECT_GT(target.phases[0].scriptLine, target.phases[0].line);
    ASSERT_EQ(target.rules.size(), 1u);
    EXPECT_EQ(target.rules[0].filePatterns, "*.txt");
    ASSERT_EQ(target.configurations.size(), 2u);
    EXPECT_EQ(target.configurations[0].name, "Debug");
    ASSERT_EQ(target.configurations[0].settings.size(), 1u);
    EXPECT_EQ(target.configurations[0].settings[0].key, "SWIFT_VERSION");
    // The file reference climbs its group's path.
    EXPECT_EQ(target.configurations[0].baseConfigurationPath, "Config/Base.xcconfig");
    ASSERT_EQ(model.projectConfigurations.size(), 1u);
}

// Root R lists L and N. The legacy target keeps its tool path and decodes the escaped quotes in
// its argument string. A shellScript written as an array becomes its items joined by line feeds.
// The id Missing has no record, so it adds no phase. O is listed by no target, so it lands in
// unlistedPhases.
TEST(Model, ListFormOfShellScriptAndLegacyTargets) {
    const auto model = pbxproj::readProjectModel(
        "{ rootObject = R; objects = {\n"
        "R = { isa = PBXProject; targets = (L, N); };\n"
        "L = { isa = PBXLegacyTarget; name = Tool; buildToolPath = /bin/sh;\n"
        "      buildArgumentsString = \"-c \\\"${KEY}\\\"\"; };\n"
        "N = { isa = PBXNativeTarget; name = App; buildPhases = (P, Missing); };\n"
        "P = { isa = PBXShellScriptBuildPhase; shellScript = (\"echo a\", \"echo b\"); };\n"
        "O = { isa = PBXShellScriptBuildPhase; shellScript = \"orphan\"; };\n"
        "}; }");
    EXPECT_EQ(model.error, "");
    ASSERT_EQ(model.targets.size(), 2u);
    EXPECT_EQ(model.targets[0].kind, pbxproj::Target::Kind::legacy);
    EXPECT_EQ(model.targets[0].buildToolPath, "/bin/sh");
    EXPECT_EQ(model.targets[0].buildArgumentsString, "-c \"${KEY}\"");
    ASSERT_EQ(model.targets[1].phases.size(), 1u);
    EXPECT_EQ(model.targets[1].phases[0].script, "echo a\necho b");
    ASSERT_EQ(model.unlistedPhases.size(), 1u);
    EXPECT_EQ(model.unlistedPhases[0].script, "orphan");
}

// A key or an object id written twice is read as Xcode reads it: the later one counts.
TEST(Model, DuplicateKeysAndObjectIdsResolveToTheLaterOne) {
    const std::string text =
        "{ objects = {\n"
        "T1 = { isa = PBXNativeTarget; name = App; buildPhases = ( P1 ); };\n"
        "P1 = { isa = PBXShellScriptBuildPhase; shellScript = \"swiftlint\"; };\n"
        "P1 = { isa = PBXShellScriptBuildPhase; shellScript = \"first\"; shellScript = \"second\"; "
        "};\n"
        "}; }\n";
    const auto model = pbxproj::readProjectModel(text);
    ASSERT_EQ(model.targets.size(), 1u);
    ASSERT_EQ(model.targets[0].phases.size(), 1u);
    EXPECT_EQ(model.targets[0].phases[0].script, "second");
    EXPECT_EQ(model.targets[0].phases[0].scriptLine, 4u);
}

TEST(Model, XmlFormGivesTheSameModel) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "<key>objects</key>\n<dict>\n"
        "<key>T1</key>\n<dict><key>isa</key><string>PBXNativeTarget</string>\n"
        "<key>name</key><string>App</string>\n"
        "<key>buildPhases</key><array><string>P1</string></array></dict>\n"
        "<key>P1</key>\n<dict><key>isa</key><string>PBXShellScriptBuildPhase</string>\n"
        "<key>name</key><string>Lint</string>\n"
        "<key>shellScript</key><string>swiftlint &amp;&amp; echo done</string></dict>\n"
        "</dict>\n</dict>\n</plist>\n";
    ASSERT_TRUE(pbxproj::isXmlPlist(xml));
    const auto model = pbxproj::readProjectModel(xml);
    ASSERT_EQ(model.targets.size(), 1u) << model.error;
    ASSERT_EQ(model.targets[0].phases.size(), 1u);
    EXPECT_EQ(model.targets[0].phases[0].name, "Lint");
    EXPECT_EQ(model.targets[0].phases[0].script, "swiftlint && echo done");
    EXPECT_EQ(model.targets[0].phases[0].scriptLine, 13u);
    EXPECT_FALSE(pbxproj::isXmlPlist("// !$*UTF8*$!\n{ }"));
    // A broken document keeps what was read, with the parser's error.
    const auto broken = pbxproj::readProjectModel(xml.substr(0, xml.size() / 2));
    EXPECT_FALSE(broken.error.empty());
}

// A text too large to hold is scanned in pieces: whatever the cut, the same strings and lines.
TEST(Reader, StringsFromPiecesAreTheStringsOfTheWhole) {
    const std::string text =
        "// !$*UTF8*$!\n{ /* a \"comment\" with * and / */ a = \"one \\\"two\\\" \\U00e9\";\n"
        "\tb = 'single // not a comment';\n// line \"comment\"\n\tc = \"multi\nline\";\n"
        "\td = \"tail\\\\\"; e = \"unterminated";
    const auto all = [](std::string_view) { return true; };
    const auto whole = pbxproj::quotedStrings(text, all);
    ASSERT_EQ(whole.size(), 5u);
    // Whole texts are searched 32 bytes at a time: every quote and escape at every offset.
    const std::string longer = "a = \"" + std::string(40, 'x') + "\\\"" + std::string(30, 'y') +
                               "\\\\\"; b = '" + std::string(33, 'z') + "\\'q'; /* " +
                               std::string(35, '"') + " */ c = \"end\";\n";
    for (std::size_t pad = 0; pad < 40; ++pad) {
        SCOPED_TRACE(pad);
        const std::string padded = std::string(pad, ' ') + longer;
        std::vector<pbxproj::QuotedString> streamed;
        pbxproj::QuotedStringStream stream(
            all, [&](pbxproj::QuotedString&& string) { streamed.push_back(std::move(string)); });
        stream.feed(padded);
        stream.finish();
        const auto strings = pbxproj::quotedStrings(padded, all);
        ASSERT_EQ(strings.size(), 3u);
        ASSERT_EQ(streamed.size(), strings.size());
        for (std::size_t i = 0; i < strings.size(); ++i) {
            EXPECT_EQ(strings[i].text, streamed[i].text);
        }
        EXPECT_EQ(strings[0].text, std::string(40, 'x') + "\"" + std::string(30, 'y') + "\\");
        EXPECT_EQ(strings[1].text, std::string(33, 'z') + "'q");
        EXPECT_EQ(strings[2].text, "end");
    }
    // Pieces as small as one byte split escapes, comment markers and \U sequences between feed
    // calls. Each piece size must give the same texts and lines as the whole, with finish called
    // after the last piece.
    for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u, 4096u}) {
        SCOPED_TRACE(piece);
        std::vector<pbxproj::QuotedString> streamed;
        pbxproj::QuotedStringStream stream(
            all, [&](pbxproj::QuotedString&& string) { streamed.push_back(std::move(string)); });
        for (std::size_t at = 0; at < text.size(); at += piece) {
            stream.feed(std::string_view(text).substr(at, piece));
        }
        stream.finish();
        ASSERT_EQ(streamed.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(streamed[i].text, whole[i].text);
            EXPECT_EQ(streamed[i].line, whole[i].line);
        }
        EXPECT_FALSE(stream.cut());
    }
    // Given 4 as its third argument, the stream must report cut() for this same text. Every piece
    // size above uses the default, and those all leave cut() false.
    pbxproj::QuotedStringStream shortened(
        all, [](pbxproj::QuotedString&&) {}, 4);
    shortened.feed(text);
    shortened.finish();
    EXPECT_TRUE(shortened.cut());
}

TEST(Xcconfig, SettingsConditionsIncludesAndComments) {
    const auto file = xcconfig::parseXcconfig(
        "// comment\n#include \"Shared.xcconfig\"\n#include? \"Local.xcconfig\"\n"
        "SWIFT_VERSION = 5.0 // trailing\nOTHER[sdk=iphoneos*][arch=arm64] = -x\nbroken line\n"
        "KEY=value;\n");
    ASSERT_EQ(file.includes.size(), 2u);
    EXPECT_EQ(file.includes[0].path, "Shared.xcconfig");
    EXPECT_TRUE(file.includes[1].optional);
    ASSERT_EQ(file.settings.size(), 3u);
    EXPECT_EQ(file.settings[0].value, "5.0");
    EXPECT_EQ(file.settings[1].key, "OTHER");
    EXPECT_EQ(file.settings[1].value, "-x");
    EXPECT_EQ(file.settings[2].value, "value");
    EXPECT_EQ(file.settings[2].line, 7u);
}

struct ExpansionCase {
    const char* name;
    const char* value;
    const char* expanded;
};

class SettingExpansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(SettingExpansion, AsXcodeExpandsBeforeAToolSeesTheValue) {
    const std::map<std::string, std::string, std::less<>> settings = {
        {"A", "curl"}, {"B", "X"},         {"A_X", "payload"}, {"PATHV", "/p/Dir/File.tar.gz"},
        {"EMPTY", ""}, {"MIXED", "MiXeD"}, {"SPACED", "a b"}};
    // Unknown names give nullopt, which the unknownIsEmpty row expects to expand to nothing.
    const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = settings.find(name);
        return found == settings.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(xcconfig::expandSettingReferences(GetParam().value, lookup), GetParam().expanded);
}

// Inner references expand first, so $(A_$(B)) looks up A_X. Modifiers after a colon apply left to
// right, so lower then upper ends in capitals. dir keeps its trailing slash, base drops only the
// last suffix, and suffix keeps its dot. $$ gives a literal dollar, while an unclosed reference
// and shell $HOME pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingExpansion,
    ::testing::Values(ExpansionCase{"parentheses", "$(A) -s", "curl -s"},
                      ExpansionCase{"braces", "${A}", "curl"},
                      ExpansionCase{"nestedName", "$(A_$(B))", "payload"},
                      ExpansionCase{"unknownIsEmpty", "x$(NOPE)y", "xy"},
                      ExpansionCase{"defaultWhenEmpty", "$(EMPTY:default=sh -c)", "sh -c"},
                      ExpansionCase{"defaultUnused", "$(A:default=wget)", "curl"},
                      ExpansionCase{"lowerAndUpper", "$(MIXED:lower)$(MIXED:upper)", "mixedMIXED"},
                      ExpansionCase{"pathParts", "$(PATHV:dir) $(PATHV:file) $(PATHV:base)",
                                    "/p/Dir/ File.tar.gz File.tar"},
                      ExpansionCase{"suffix", "$(PATHV:suffix)", ".gz"},
                      ExpansionCase{"quote", "$(SPACED:quote)", "a\\ b"},
                      ExpansionCase{"chained", "$(MIXED:lower:upper)", "MIXED"},
                      ExpansionCase{"dollarDollar", "$$(A)", "$(A)"},
                      ExpansionCase{"unclosed", "$(A", "$(A"},
                      ExpansionCase{"shellSyntaxLeftAlone", "echo $HOME | sh", "echo $HOME | sh"}),
    testing::RowName());

TEST(SettingExpansion, KeysLoseTheirConditions) {
    // Every bracketed condition is removed, however many follow the name. A key without any
    // conditions is returned as it is.
    EXPECT_EQ(xcconfig::bareSettingKey("OTHER_LDFLAGS[sdk=iphoneos*][arch=arm64]"),
              "OTHER_LDFLAGS");
    EXPECT_EQ(xcconfig::bareSettingKey("PLAIN"), "PLAIN");
}

TEST(Scheme, PreAndPostActionScripts) {
    const auto scheme = xcscheme::parseScheme(
        "<?xml version=\"1.0\"?>\n<Scheme>\n<BuildAction>\n<PreActions>\n<ExecutionAction>\n"
        "<ActionContent title=\"Prepare\" scriptText=\"echo a&#10;echo b\" "
        "shellToRun=\"/bin/zsh\"/>\n"
        "</ExecutionAction>\n</PreActions>\n</"
        "BuildAction>\n<LaunchAction><PostActions><ExecutionAction>"
        "<ActionContent title=\"After\" scriptText=\"echo c\"/></ExecutionAction></PostActions>"
        "</LaunchAction>\n</Scheme>\n");
    EXPECT_EQ(scheme.error, "");
    ASSERT_EQ(scheme.scripts.size(), 2u);
    EXPECT_EQ(scheme.scripts[0].script, "echo a\necho b");
    EXPECT_EQ(scheme.scripts[0].stage, "BuildAction pre-action");
    EXPECT_EQ(scheme.scripts[0].shell, "/bin/zsh");
    EXPECT_EQ(scheme.scripts[0].line, 6u);
    EXPECT_EQ(scheme.scripts[1].stage, "LaunchAction post-action");
    // Unclosed elements must give an error.
    const auto broken = xcscheme::parseScheme("<Scheme><BuildAction>");
    EXPECT_NE(broken.error, "");
}

// What the analysis sees of each sample's project file, field by field.
TEST(ProjectModel, SampleModelsMatchTheirGoldenDumps) {
    for (const char* sample : {"BenignPhases", "BuildRulePayload", "ChmodDropper", "CleanApp",
                               "NestedDecodePhase", "ObfuscatedPhase", "SettingPayload"}) {
        SCOPED_TRACE(sample);
        // Each sample is read from <samples>/<name>/<name>.xcodeproj/project.pbxproj in binary
        // mode, so line endings reach the reader as they were written.
        const std::string path = std::string(QUILLON_SAMPLES_DIR) + "/" + sample + "/" + sample +
                                 ".xcodeproj/project.pbxproj";
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // An empty read fails here, so a missing sample is not compared as if it were an empty
        // project.
        ASSERT_FALSE(text.empty());
        testing::expectGolden(QUILLON_GOLDEN_DIR, std::string(sample) + ".model.txt",
                              pbxproj::dumpProjectModel(pbxproj::readProjectModel(text)));
    }
}

}  // namespace
}  // namespace quillon::formats
