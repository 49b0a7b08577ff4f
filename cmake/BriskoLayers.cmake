# The layer check. Writes BRISKO_LAYERS, BRISKO_TEST_SUPPORT and every library target's
# folder, sources and direct links into layers.json in the build tree, and registers the
# ctest that reads it with cmake/check_layers.py, so the order is stated only once.
# Included at the end of the top-level CMakeLists.txt, when every target exists.
if(NOT BRISKO_TESTS)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Every library target defined under DIR, depth first.
function(brisko_library_targets dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    brisko_library_targets(${subdir} sub)
    list(APPEND found ${sub})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# True when TARGET compiles a source of the tree. A library made only of others
# (libbrisko.so of whole archives, dorvik of its object library) owns its folder's
# headers but has no includes or links of its own to check.
function(brisko_has_own_sources target out)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" NORMALIZE in_tree)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" NORMALIZE generated)
    if(in_tree AND NOT generated AND NOT source MATCHES "\\$<")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(brisko_json_list out)
  list(TRANSFORM ARGN REPLACE "(.+)" "\"\\1\"")
  list(JOIN ARGN ", " joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

function(brisko_write_layer_data file)
  set(layers)
  foreach(entry IN LISTS BRISKO_LAYERS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 paths)
    string(REPLACE "," ";" paths "${paths}")
    brisko_json_list(paths ${paths})
    list(APPEND layers "{\"name\": \"${name}\", \"paths\": ${paths}}")
  endforeach()
  list(JOIN layers ",\n    " layers)
  brisko_json_list(support ${BRISKO_TEST_SUPPORT})

  brisko_library_targets(${PROJECT_SOURCE_DIR} targets)
  set(libraries)
  foreach(target IN LISTS targets)
    brisko_has_own_sources(${target} own)
    set(dir "$<TARGET_PROPERTY:${target},SOURCE_DIR>")
    if(own)
      set(sources "[\"$<JOIN:$<TARGET_PROPERTY:${target},SOURCES>,\", \">\"]")
      set(links "[\"$<JOIN:$<TARGET_PROPERTY:${target},LINK_LIBRARIES>,\", \">\"]")
    else()
      set(sources "[]")
      set(links "[]")
    endif()
    list(APPEND libraries
         "{\"name\": \"${target}\", \"dir\": \"${dir}\", \"sources\": ${sources}, \"links\": ${links}}")
  endforeach()
  list(JOIN libraries ",\n    " libraries)

  file(GENERATE OUTPUT ${file} CONTENT "{
  \"root\": \"${PROJECT_SOURCE_DIR}\",
  \"layers\": [\n    ${layers}],
  \"test_support\": ${support},
  \"libraries\": [\n    ${libraries}]
}
")
endfunction()

brisko_write_layer_data(${CMAKE_BINARY_DIR}/layers.json)
add_test(NAME layer_order_test
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py ${CMAKE_BINARY_DIR}/layers.json)
add_test(NAME layer_check_self_test
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_layers_test.py)
set_tests_properties(layer_order_test layer_check_self_test PROPERTIES LABELS layers)
