# The directory side of brisko_file: path joins, file-name conversion, file-system type
# names, the POSIX directory and its iterators.
target_sources(brisko_file PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dir_path.cc
  ${CMAKE_CURRENT_LIST_DIR}/dir_tree.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/fs_types.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/name_conversion.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/posix_dir.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/posix_dir_entries.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/posix_dir_ioctl.cc
  ${CMAKE_CURRENT_LIST_DIR}/unix/posix_dir_iterator.cc)
target_link_libraries(brisko_file PUBLIC ICU::uc)

brisko_add_test(dir_path_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dir_path_test.cc LIBS brisko_file)
brisko_add_test(name_conversion_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/unix/name_conversion_test.cc
                LIBS brisko_file)
brisko_add_test(posix_dir_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/unix/posix_dir_test.cc
                LIBS brisko_file)
brisko_add_test(posix_dir_iterator_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/unix/posix_dir_iterator_test.cc
                LIBS brisko_file)
brisko_add_test(dir_tree_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dir_tree_test.cc LIBS brisko_file)
brisko_add_test(fs_types_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/unix/fs_types_test.cc LIBS brisko_file)
