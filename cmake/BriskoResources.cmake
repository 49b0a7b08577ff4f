# Attaching ZIP archives to built files as a ".zip" section that is not loaded into
# memory, where the resource library looks for a module's resources.
#
#   brisko_attach_resources(<target>)  the library's resource archive (built in resources/)
#   brisko_attach_archive(<target> <archive file> <target building the archive>)
#
# The step runs after each link of <target>; the target relinks, and so reattaches,
# whenever the archive changes.
include_guard(GLOBAL)
find_program(BRISKO_OBJCOPY NAMES objcopy llvm-objcopy REQUIRED)
set_property(GLOBAL PROPERTY BRISKO_RESOURCE_ARCHIVE ${CMAKE_BINARY_DIR}/resources/resources.zip)

function(brisko_attach_archive target archive archive_target)
  add_dependencies(${target} ${archive_target})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${archive})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${BRISKO_OBJCOPY} --add-section .zip=${archive} --set-section-flags .zip=noload,readonly
            $<TARGET_FILE:${target}>
    COMMENT "Attaching ${archive} to ${target}"
    VERBATIM)
endfunction()

function(brisko_attach_resources target)
  get_property(archive GLOBAL PROPERTY BRISKO_RESOURCE_ARCHIVE)
  brisko_attach_archive(${target} ${archive} brisko_resource_archive)
endfunction()
