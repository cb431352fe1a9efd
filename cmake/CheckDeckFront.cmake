# cmake -DQP_SOURCE_DIR=<repository> -P cmake/CheckDeckFront.cmake
#
# Keeps the deck's document behind the deck: outside src/deck/ and src/crdt/, a file of src/
# includes no "crdt/..." header, and of the deck only its front, "deck/deck.h" (the deck's
# records, their members and its story texts are read through the front's reads).
# Run by CTest (test deck_front).
if(NOT QP_SOURCE_DIR)
  get_filename_component(QP_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()

set(offences "")
file(GLOB_RECURSE files RELATIVE ${QP_SOURCE_DIR}/src ${QP_SOURCE_DIR}/src/*.cpp ${QP_SOURCE_DIR}/src/*.h)
list(SORT files)
foreach(file ${files})
  if(NOT file MATCHES "^([a-z_]+)/")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  if(folder STREQUAL "deck" OR folder STREQUAL "crdt")
    continue()
  endif()
  file(STRINGS ${QP_SOURCE_DIR}/src/${file} lines REGEX "^#include \"(crdt|deck)/")
  foreach(line ${lines})
    if(line MATCHES "^#include \"(crdt/[^\"]*|deck/[^\"]*)\"" AND NOT CMAKE_MATCH_1 STREQUAL "deck/deck.h")
      string(APPEND offences "  src/${file}: ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
endforeach()

if(offences)
  message(FATAL_ERROR "Files outside the deck reach past its front (include \"deck/deck.h\" instead):\n${offences}")
endif()
