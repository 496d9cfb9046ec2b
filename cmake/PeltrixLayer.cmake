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
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(_target peltrix_${name})
  set(_deps)
  foreach(_d IN LISTS ARGN)
    list(APPEND _deps peltrix_${_d})
  endforeach()
  if(_sources)
    add_library(${_target} STATIC ${_sources})
    target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${_target} PUBLIC ${_deps} Threads::Threads)
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${_target} INTERFACE ${_deps} Threads::Threads)
  endif()
endfunction()

# peltrix_test(<folder> [libs...])
# One GoogleTest binary per source folder: tests/<folder>/*.cpp.
function(peltrix_test folder)
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  set(_target test_${folder})
  add_executable(${_target} ${_sources} ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp)
  target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${_target} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  target_compile_definitions(${_target} PRIVATE
    PELTRIX_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${_target} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${folder}
    DISCOVERY_TIMEOUT 60)
endfunction()
