# qp_multicall_program(PROGRAM MAIN MACRO PREFIX UNITS SOURCES...): one program for several entries
# (tests/multicall.h), built from MAIN and SOURCES in UNITS units, with a link <PREFIX><name> beside
# it for the entry of each source <name>.cpp, which runs that entry. Each source must declare its
# entry as MACRO(<name>); a source that does not is refused here, since it would be missing from
# the program (or run under another name) and whatever runs it would quietly skip it.
function(qp_multicall_program program main macro prefix units)
  set(srcs ${ARGN})
  add_executable(${program} ${main} ${srcs})
  list(LENGTH srcs count)
  math(EXPR batch "(${count} + 1 + ${units} - 1) / ${units}")
  set_target_properties(${program} PROPERTIES UNITY_BUILD ${QP_UNITY} UNITY_BUILD_BATCH_SIZE ${batch})
  file(RELATIVE_PATH here ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  set(links "")
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    file(STRINGS ${src} declared REGEX "^${macro}\\(${name}\\) {$")
    if(NOT declared)
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${src})
      message(FATAL_ERROR "${shown} must declare its entry as ${macro}(${name}) { ... }")
    endif()
    set(link ${CMAKE_CURRENT_BINARY_DIR}/${prefix}${name})
    add_custom_command(OUTPUT ${link}
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${program} ${prefix}${name}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DEPENDS ${program}
      COMMENT "Linking ${here}/${prefix}${name} to ${here}/${program}")
    list(APPEND links ${link})
  endforeach()
  add_custom_target(${program}_links ALL DEPENDS ${links})
endfunction()
