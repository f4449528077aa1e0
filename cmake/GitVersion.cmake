# The version every binary and the package carry: the nearest release tag (vMAJOR.MINOR.PATCH)
# as git describes the source tree, or the project's own version where there is no tag or no
# git. -DQUILLON_VERSION=... overrides both (a release built from an unpacked tarball).
#   v1.2.0                  -> 1.2.0
#   v1.2.0-3-gabc1234       -> 1.2.0+3.gabc1234    (Debian and SemVer both sort it after 1.2.0)
#   ...with local changes   -> ....dirty
# Read when CMake configures: reconfigure after tagging.
set(QUILLON_VERSION "" CACHE STRING "The version to build (empty: from git tags)")
set(QUILLON_VERSION_STRING ${PROJECT_VERSION})
if(QUILLON_VERSION)
    set(QUILLON_VERSION_STRING ${QUILLON_VERSION})
else()
    find_package(Git QUIET)
    if(Git_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} -c core.hooksPath=/dev/null describe --tags
                    --match "v[0-9]*.[0-9]*.[0-9]*" --abbrev=7 --dirty=+dirty
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE described
            RESULT_VARIABLE failed
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT failed AND described MATCHES "^v([0-9]+\\.[0-9]+\\.[0-9]+)(-([0-9]+)-(g[0-9a-f]+))?(\\+dirty)?$")
            set(QUILLON_VERSION_STRING ${CMAKE_MATCH_1})
            if(CMAKE_MATCH_3)
                string(APPEND QUILLON_VERSION_STRING "+${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")
            endif()
            if(CMAKE_MATCH_5)
                if(CMAKE_MATCH_3)
                    string(APPEND QUILLON_VERSION_STRING ".dirty")
                else()
                    string(APPEND QUILLON_VERSION_STRING "+dirty")
                endif()
            endif()
        endif()
    endif()
endif()
message(STATUS "Quillon version ${QUILLON_VERSION_STRING}")
