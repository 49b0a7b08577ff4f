# Installation: libbrisko.so with the shared libraries it needs, the public headers, the
# statically linked error model, the brisko tool, a CMake package (find_package(Brisko):
# Brisko::brisko, Brisko::common) and brisko.pc. Everything is found relative to the
# installed tree, so "cmake --install --prefix DIR" gives a working tree anywhere.
include(CMakePackageConfigHelpers)

set(BRISKO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brisko)
file(RELATIVE_PATH _bin_to_lib /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH _pc_to_prefix /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/brisko DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")

set_target_properties(brisko_common PROPERTIES EXPORT_NAME common)
# The product's own shared libraries that libbrisko.so needs sit beside it.
set(_exported brisko_common brisko dorvik kestrin)
set_target_properties(brisko dorvik kestrin PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${_exported} EXPORT BriskoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT BriskoTargets NAMESPACE Brisko:: DESTINATION ${BRISKO_CMAKE_DIR})

set_target_properties(brisko_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")
install(TARGETS brisko_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/BriskoConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/install/BriskoConfig.cmake
                              INSTALL_DESTINATION ${BRISKO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/BriskoConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/BriskoConfig.cmake ${CMAKE_BINARY_DIR}/install/BriskoConfigVersion.cmake
        DESTINATION ${BRISKO_CMAKE_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/brisko.pc.in ${CMAKE_BINARY_DIR}/install/brisko.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/brisko.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

unset(_exported)
