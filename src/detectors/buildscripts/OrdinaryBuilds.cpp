/*
 * Counts from compiled-in survey tables how many ordinary builds use a way of handing code to a
 * program, or run a program; a name in neither table counts as zero builds.
 */
#include "detectors/buildscripts/OrdinaryBuilds.h"

#include <algorithm>
#include <iterator>

namespace quillon::detectors::buildscripts::ordinary {

namespace {

struct Way {
    std::string_view way;
    std::size_t builds;
};

struct Program {
    std::string_view program;
    std::size_t builds;
};

#include "detectors/buildscripts/OrdinaryBuildsTable.inc"

}  // namespace

std::size_t surveyedBuilds() {
    return kSurveyedBuilds;
}

std::size_t buildsUsing(std::string_view way) {
    const auto found = std::find_if(std::begin(kWays), std::end(kWays),
                                    [&](const Way& row) { return row.way == way; });
    return found == std::end(kWays) ? 0 : found->builds;
}

std::size_t buildsRunning(std::string_view program) {
    // The generator writes the programs in byte order.
    const auto found = std::lower_bound(
        std::begin(kPrograms), std::end(kPrograms), program,
        [](const Program& row, std::string_view name) { return row.program < name; });
    // Only an exact match counts: lower_bound may land on a longer name that shares the prefix,
    // such as python3 when asked for python, which gives 0.
    return found == std::end(kPrograms) || found->program != program ? 0 : found->builds;
}

}  // namespace quillon::detectors::buildscripts::ordinary
