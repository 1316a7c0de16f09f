# Build helpers shared by every folder.
#
# There is no global include root. Each library publishes exactly its own
# folder: an include root under the build tree holds one link, named by the
# folder's path from the top of the source tree, to the folder itself. A file
# can therefore include "core/chips/ChipTable.h" only when its target links
# core_chips, and the compiler, not a convention, stops an include of a
# folder the target does not depend on. tools/check_layers.py then checks the
# direction of every include against docs/architecture.md.

# isptool_include_root(<target> <PUBLIC|PRIVATE|INTERFACE>)
# Gives <target> the include root of the folder of the calling CMakeLists.txt.
function(isptool_include_root target scope)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(_root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(_parent ${_root}/${_rel} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  # Made anew at every configure, so a moved source tree is never built
  # against the headers of its old place.
  file(REMOVE ${_root}/${_rel})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_root}/${_rel} SYMBOLIC)
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# isptool_library(<name> SOURCES <file>... [DEPENDS <target>...] [PRIVATE_DEPENDS <target>...])
# A static library of one folder, publishing that folder's headers. DEPENDS
# are the libraries its headers need (their headers reach its users too);
# PRIVATE_DEPENDS only its sources use.
function(isptool_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  isptool_include_root(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

# isptool_test(<name> SOURCES <file>... DEPENDS <target>...)
# One GoogleTest program, its tests registered with CTest one by one.
function(isptool_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
