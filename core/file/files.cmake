# The file side of brisko_file: default directory behaviour, the in-memory file and
# the POSIX file.
target_sources(brisko_file PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/base_dir.cc)
