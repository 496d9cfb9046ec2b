# The layer table: which folders' headers each layer may include.
set(PELTRIX_LAYER_TABLE ${PROJECT_SOURCE_DIR}/cmake/layers.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PELTRIX_LAYER_TABLE})

# peltrix_layer_include_root(<folder> <out-var>): a folder under the build
# tree that holds links to <folder> and to the folders the table lets it
# include, and nothing else. A layer compiles against it, so an include that
# points up the table does not compile.
function(peltrix_layer_include_root folder out)
  file(STRINGS ${PELTRIX_LAYER_TABLE} _rows REGEX "^[A-Za-z]")
  set(_allowed)
  set(_found FALSE)
  foreach(_row IN LISTS _rows)
    string(REGEX REPLACE "[ \t]+" ";" _cells "${_row}")
    list(POP_FRONT _cells _first)
    if(_first STREQUAL folder)
      set(_allowed ${_cells})
      set(_found TRUE)
    endif()
  endforeach()
  if(NOT _found)
    message(FATAL_ERROR "${folder} has no row in ${PELTRIX_LAYER_TABLE}")
  endif()
  string(REPLACE "/" "_" _name ${folder})
  set(_root ${CMAKE_BINARY_DIR}/layer-include/${_name})
  # Links of an earlier table go first (removing a link leaves its folder).
  file(GLOB _old LIST_DIRECTORIES true ${_root}/* ${_root}/*/*)
  foreach(_link IN LISTS _old)
    if(IS_SYMLINK ${_link})
      file(REMOVE ${_link})
    endif()
  endforeach()
  foreach(_f IN LISTS folder _allowed)
    get_filename_component(_parent ${_root}/${_f} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_f} ${_root}/${_f} SYMBOLIC)
  endforeach()
  set(${out} ${_root} PARENT_SCOPE)
endfunction()

# peltrix_stable_batches(<target> <sources...>)
# Puts each source into a batch chosen by a hash of its file name, one batch
# per eight files rounded up to a power of two. Adding a file then only adds
# it to one batch, and growing a folder only splits batches, so two files that
# never met in a batch never meet later: a clash of private names shows in
# the build of the change that causes it.
function(peltrix_stable_batches target)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  list(LENGTH ARGN _count)
  set(_batches 1)
  math(EXPR _wanted "(${_count} + 7) / 8")
  while(_batches LESS _wanted)
    math(EXPR _batches "${_batches} * 2")
  endwhile()
  foreach(_src IN LISTS ARGN)
    get_filename_component(_name ${_src} NAME)
    string(MD5 _hash "${_name}")
    string(SUBSTRING "${_hash}" 0 6 _head)
    math(EXPR _batch "0x${_head} % ${_batches}")
    set_property(SOURCE ${_src} PROPERTY UNITY_GROUP "${target}_${_batch}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# peltrix_layer(<folder> [deps...])
# Builds every .cpp of <folder> into the static library peltrix_<folder>.
# A folder with no sources yet becomes an interface library, so the layers
# above can name it already.
function(peltrix_layer folder)
  peltrix_named_layer(${folder} ${folder} ${ARGN})
endfunction()

# peltrix_named_layer(<name> <folder> [deps...]): as peltrix_layer, for a
# sub-folder whose library needs a name of its own (the floors of QVLib).
function(peltrix_named_layer name folder)
  # A layer cut into families (run/production, run/settings, ...) builds
  # one library of all its families' sources.
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
    ${PROJECT_SOURCE_DIR}/${folder}/*/*.cpp)
  set(_target peltrix_${name})
  set(_deps)
  foreach(_d IN LISTS ARGN)
    list(APPEND _deps peltrix_${_d})
  endforeach()
  if(_sources)
    add_library(${_target} STATIC ${_sources})
    peltrix_stable_batches(${_target} ${_sources})
    peltrix_layer_include_root(${folder} _root)
    target_include_directories(${_target} PRIVATE ${_root})
    target_link_libraries(${_target} PUBLIC ${_deps} Threads::Threads)
  else()
    add_library(${_target} INTERFACE)
    target_link_libraries(${_target} INTERFACE ${_deps} Threads::Threads)
  endif()
endfunction()

# The shared main() of the test binaries, compiled once, with the one
# precompiled header the test binaries share: the GoogleTest headers and the
# standard ones most test files read. It cuts the compile of the test
# batches by about a sixth. A header per binary cost 116 MB each.
function(peltrix_test_main)
  if(TARGET peltrix_test_main)
    return()
  endif()
  add_library(peltrix_test_main OBJECT ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp)
  target_link_libraries(peltrix_test_main PUBLIC GTest::gtest GTest::gmock)
  target_precompile_headers(peltrix_test_main PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <filesystem> <string> <vector>)
endfunction()

# peltrix_test(<folder> [libs...])
# One GoogleTest binary per source folder: tests/<folder>/*.cpp.
function(peltrix_test folder)
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  peltrix_test_main()
  set(_target test_${folder})
  add_executable(${_target} ${_sources})
  peltrix_stable_batches(${_target} ${_sources})
  target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  target_link_libraries(${_target} PRIVATE peltrix_test_main ${ARGN} GTest::gtest GTest::gmock)
  target_compile_definitions(${_target} PRIVATE
    PELTRIX_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    PELTRIX_SIM_WORLDS="${PROJECT_SOURCE_DIR}/sim/worlds")
  # The window tests compile with Qt's flags (position-independent code),
  # which the shared header was not made with, and a header of their own
  # (184 MB, with Qt's widget headers) made their compile no faster.
  if(NOT "peltrix_forms" IN_LIST ARGN)
    target_precompile_headers(${_target} REUSE_FROM peltrix_test_main)
  endif()
  # ctest starts the costliest tests first (COST, given here to all the
  # tests of a folder), so that no slow one is left running alone at the
  # end of the test phase, from a clean clone on.
  set(_cost 0)
  if(DEFINED PELTRIX_TEST_COST_${folder})
    set(_cost ${PELTRIX_TEST_COST_${folder}})
  endif()
  gtest_discover_tests(${_target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${folder} COST ${_cost}
    DISCOVERY_TIMEOUT 60)
endfunction()
