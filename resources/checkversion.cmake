# Fails unless the newest entry of the Debian changelog is for VERSION, the
# project's version: the one place a release changes it by hand besides
# CMakeLists.txt.
#   cmake -DVERSION=1.2.3 -DCHANGELOG=debian/changelog -P checkversion.cmake
file(STRINGS "${CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^zzvelmora \\(([^)]+)\\) ")
    message(FATAL_ERROR "${CHANGELOG}: no entry on its first line: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "${CHANGELOG} is at ${CMAKE_MATCH_1}, the project at ${VERSION}")
endif()
message(STATUS "${CHANGELOG}: ${VERSION}")
