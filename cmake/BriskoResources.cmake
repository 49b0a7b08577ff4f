# brisko_attach_resources(<target>): after each link of <target>, the resource archive
# built in resources/ is added to its file as a ".zip" section that is not loaded into
# memory. The target relinks (and so reattaches) whenever the archive changes.
find_program(BRISKO_OBJCOPY NAMES objcopy llvm-objcopy REQUIRED)

function(brisko_attach_resources target)
  get_property(archive GLOBAL PROPERTY BRISKO_RESOURCE_ARCHIVE)
  if(NOT archive)
    message(FATAL_ERROR "brisko_attach_resources(${target}): the resource archive is not defined yet")
  endif()
  add_dependencies(${target} brisko_resource_archive)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${archive})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${BRISKO_OBJCOPY} --add-section .zip=${archive} --set-section-flags .zip=noload,readonly
            $<TARGET_FILE:${target}>
    COMMENT "Attaching the resource archive to ${target}"
    VERBATIM)
endfunction()
