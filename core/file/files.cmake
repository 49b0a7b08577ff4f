# The file side of brisko_file: default behaviour of the interfaces (file_object.cc
# lives with the error model but needs the catalogue, hence here), the in-memory file and
# the POSIX file.
target_sources(brisko_file PRIVATE
  ${PROJECT_SOURCE_DIR}/core/common/file_object.cc
  ${CMAKE_CURRENT_LIST_DIR}/base_dir.cc
  ${CMAKE_CURRENT_LIST_DIR}/memfile.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/posix_file.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/posix_file_error.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/posix_file_faults.cc)
target_link_libraries(brisko_file PUBLIC brisko_net kestrin)

brisko_add_test(base_dir_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_dir_test.cc LIBS brisko_file)
brisko_add_test(memfile_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/memfile_test.cc LIBS brisko_file)
brisko_add_test(posix_file_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/unix/posix_file_test.cc LIBS brisko_file)
