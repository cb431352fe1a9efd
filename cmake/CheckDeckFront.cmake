# cmake -DQP_SOURCE_DIR=<repository> -P cmake/CheckDeckFront.cmake
#
# Keeps the deck's insides behind its front. Outside src/deck/ and src/crdt/, a file of src/:
# - includes no "crdt/..." header, and of the deck only its front, "deck/front/deck.h" (which declares
#   DeckState without its members, so the compiler refuses a member access past it);
# - names no member of DeckState on a deck: `<deck>.<member>` or `<deck>-><member>`, where the
#   members are read from the definition of DeckState in src/deck/store/deck_state.h (its own lines,
#   not those of the structs nested in it), and a deck is `deck` (a variable, or a member such as
#   `opened.deck`, or a call `change.deck()`), a name the file declares as a DeckState reference,
#   pointer or std::unique_ptr, or a call of a function declared outside the deck as giving a
#   DeckState reference or pointer (`engine(state)`). Lines that are comments are passed over.
#   This catches a member access that an include past the front would make compile, and one in
#   a file the build does not compile.
# Run by CTest (test deck_front; test deck_front_catches runs it on tests/data/deck_front).
if(NOT QP_SOURCE_DIR)
  get_filename_component(QP_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()

set(id "[A-Za-z_][A-Za-z0-9_]*")

# DeckState's members: the data members and functions declared at its own indentation.
set(members "")
file(READ ${QP_SOURCE_DIR}/src/deck/store/deck_state.h state_header)
string(REPLACE ";" "," state_header "${state_header}")
string(REPLACE "\n" ";" state_lines "${state_header}")
set(inside FALSE)
foreach(line ${state_lines})
  if(line STREQUAL "struct DeckState {")
    set(inside TRUE)
  elseif(inside AND line STREQUAL "},")
    break()
  elseif(NOT inside OR line MATCHES "^  (//|static |~|DeckState|struct )" OR NOT line MATCHES "^  [A-Za-z]")
    continue()
  elseif(line MATCHES "(${id})\\(")  # a function: the name before its parameters
    list(APPEND members ${CMAKE_MATCH_1})
  elseif(line MATCHES "(${id})( = [^,]*| *{[^}]*})?,( *//.*)?$")  # a data member, with its initializer
    list(APPEND members ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES members)
if(NOT members)
  message(FATAL_ERROR "no members read from struct DeckState in src/deck/store/deck_state.h")
endif()
list(JOIN members "|" member_alternatives)

set(outside "")
file(GLOB_RECURSE files RELATIVE ${QP_SOURCE_DIR}/src ${QP_SOURCE_DIR}/src/*.cpp ${QP_SOURCE_DIR}/src/*.h)
list(SORT files)
foreach(file ${files})
  if(file MATCHES "^([a-z_]+)/" AND NOT CMAKE_MATCH_1 STREQUAL "deck" AND NOT CMAKE_MATCH_1 STREQUAL "crdt")
    list(APPEND outside ${file})
  endif()
endforeach()

# Functions declared outside the deck that give a deck (`DeckState& engine(...)`): a call of one
# is a deck in every file.
set(deck_functions "")
foreach(file ${outside})
  file(STRINGS ${QP_SOURCE_DIR}/src/${file} lines REGEX "DeckState *[&*]+ *${id}\\(")
  foreach(line ${lines})
    string(REGEX MATCHALL "DeckState *[&*]+ *${id}\\(" found "${line}")
    foreach(f ${found})
      string(REGEX MATCH "${id}\\($" name "${f}")
      string(REGEX REPLACE "\\($" "" name "${name}")
      list(APPEND deck_functions ${name})
    endforeach()
  endforeach()
endforeach()

set(include_offences "")
set(member_offences "")
foreach(file ${outside})
  file(STRINGS ${QP_SOURCE_DIR}/src/${file} lines REGEX "^#include \"(crdt|deck)/")
  foreach(line ${lines})
    if(line MATCHES "^#include \"(crdt/[^\"]*|deck/[^\"]*)\"" AND NOT CMAKE_MATCH_1 STREQUAL "deck/front/deck.h")
      string(APPEND include_offences "  src/${file}: ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()

  # The decks this file names: `deck`, its DeckState variables and the functions giving one.
  file(READ ${QP_SOURCE_DIR}/src/${file} text)
  set(decks deck ${deck_functions})
  string(REGEX MATCHALL "DeckState(>? *[&*]+ *|>? +)${id}" declared "${text}")
  foreach(d ${declared})
    string(REGEX MATCH "${id}$" name "${d}")
    list(APPEND decks ${name})
  endforeach()
  list(REMOVE_DUPLICATES decks)
  list(JOIN decks "|" deck_alternatives)
  set(access "(^|[^A-Za-z0-9_])(${deck_alternatives})(\\([^()]*\\))?(\\.|->)(${member_alternatives})([^A-Za-z0-9_]|$)")
  file(STRINGS ${QP_SOURCE_DIR}/src/${file} lines REGEX "(\\.|->)(${member_alternatives})([^A-Za-z0-9_]|$)")
  foreach(line ${lines})
    if(line MATCHES "^ *//")
      continue()
    endif()
    string(REGEX MATCHALL "${access}" found "${line}")
    foreach(f ${found})
      string(REGEX REPLACE "^[^A-Za-z0-9_]" "" f "${f}")
      string(REGEX REPLACE "[^A-Za-z0-9_]$" "" f "${f}")
      string(APPEND member_offences "  src/${file}: ${f}\n")
    endforeach()
  endforeach()
endforeach()

set(message "")
if(include_offences)
  string(APPEND message "Files outside the deck reach past its front (include \"deck/front/deck.h\" instead):\n${include_offences}")
endif()
if(member_offences)
  string(APPEND message "Files outside the deck name members of DeckState (use the front's functions instead):\n${member_offences}")
endif()
if(message)
  message(FATAL_ERROR "${message}")
endif()
