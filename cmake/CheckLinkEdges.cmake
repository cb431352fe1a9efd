# cmake -DQP_SOURCE_DIR=<repository> -P cmake/CheckLinkEdges.cmake
#
# Keeps each library's declared link dependencies and its includes in agreement: the qp_ libraries
# that `qp_library(<folder> DEPS ...)` in CMakeLists.txt (and qp_binding in src/python) declare must
# be exactly the folders that the library's sources and headers include as "<folder>/...". An
# edge that no include follows only lengthens every link line and hides the real layering; an
# include without an edge links only by luck of what another library pulls in. Library folders
# may have sub-folders: a library's files are those of src/<folder>/ and its sub-folders, and an
# include names its library by the first path component. Outside libraries (qp_ext_*) are not
# checked.
#
# It also keeps the sub-folders of a library in layers, where CMakeLists.txt declares them with
# `qp_layers(<folder> <lowest sub-folder> ... <highest>)`: a file may include headers of its own
# sub-folder, of a lower one and of the library's top folder; a file of the top folder includes
# no sub-folder. So no include cycle can form between sub-folders, and a new sub-folder must be
# given its place. Run by CTest (test link_edges).
if(NOT QP_SOURCE_DIR)
  get_filename_component(QP_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
endif()

# The folders that the given files include, without `self`.
function(qp_included_folders out self)
  set(folders "")
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "^#include \"[a-z_]+/")
    foreach(line ${lines})
      if(line MATCHES "^#include \"([a-z_]+)/")
        list(APPEND folders ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(REMOVE_ITEM folders ${self})
  list(SORT folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# The qp_ folders named in a dependency list, without outside libraries.
function(qp_declared_folders out)
  set(folders "")
  foreach(dep ${ARGN})
    if(NOT dep MATCHES "^qp_ext_" AND dep MATCHES "^qp_([a-z_]+)$")
      list(APPEND folders ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

set(mismatches "")
# check(<library> <folder of its files> <folder name its own includes use> <declared deps>...)
macro(qp_check_edges library dir self)
  file(GLOB_RECURSE files ${QP_SOURCE_DIR}/${dir}/*.cpp ${QP_SOURCE_DIR}/${dir}/*.h)
  qp_included_folders(included ${self} ${files})
  qp_declared_folders(declared ${ARGN})
  if(NOT "${included}" STREQUAL "${declared}")
    set(missing ${included})
    set(unused ${declared})
    if(declared)
      list(REMOVE_ITEM missing ${declared})
    endif()
    if(included)
      list(REMOVE_ITEM unused ${included})
    endif()
    string(REPLACE ";" " " missing "${missing}")
    string(REPLACE ";" " " unused "${unused}")
    string(APPEND mismatches "  ${library}: included but not declared: [${missing}]; declared but not included: [${unused}]\n")
  endif()
endmacro()

file(STRINGS ${QP_SOURCE_DIR}/CMakeLists.txt declarations REGEX "^qp_library\\(")
foreach(line ${declarations})
  if(NOT line MATCHES "^qp_library\\(([a-z_]+)([^)]*)\\)")
    message(FATAL_ERROR "CheckLinkEdges: cannot read '${line}'")
  endif()
  set(name ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^ *DEPS" "" deps "${CMAKE_MATCH_2}")
  separate_arguments(deps UNIX_COMMAND "${deps}")
  qp_check_edges(qp_${name} src/${name} ${name} ${deps})
endforeach()

# The binding's core library is declared beside the module.
file(STRINGS ${QP_SOURCE_DIR}/src/python/CMakeLists.txt binding REGEX "^target_link_libraries\\(qp_binding PUBLIC")
if(NOT binding MATCHES "^target_link_libraries\\(qp_binding PUBLIC([^)]*)\\)")
  message(FATAL_ERROR "CheckLinkEdges: cannot find qp_binding's link libraries in src/python/CMakeLists.txt")
endif()
separate_arguments(binding_deps UNIX_COMMAND "${CMAKE_MATCH_1}")
qp_check_edges(qp_binding src/python/core python ${binding_deps})

# Sub-folder layers: `qp_layers(<folder> <sub-folder>...)`, lowest first.
set(layer_faults "")
file(STRINGS ${QP_SOURCE_DIR}/CMakeLists.txt layer_declarations REGEX "^qp_layers\\(")
foreach(line ${layer_declarations})
  if(NOT line MATCHES "^qp_layers\\(([a-z_]+)([^)]*)\\)")
    message(FATAL_ERROR "CheckLinkEdges: cannot read '${line}'")
  endif()
  set(library ${CMAKE_MATCH_1})
  separate_arguments(layers UNIX_COMMAND "${CMAKE_MATCH_2}")
  set(root ${QP_SOURCE_DIR}/src/${library})
  # The top folder's files are layer 0, the declared sub-folders 1, 2, ... in order.
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(entry ${present})
    if(IS_DIRECTORY ${root}/${entry} AND NOT entry IN_LIST layers)
      string(APPEND layer_faults "  ${library}/${entry}: a sub-folder without a layer in qp_layers(${library} ...)\n")
    endif()
  endforeach()
  foreach(layer ${layers})
    if(NOT IS_DIRECTORY ${root}/${layer})
      string(APPEND layer_faults "  ${library}/${layer}: a declared layer that is no sub-folder\n")
    endif()
  endforeach()
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/*.cpp ${root}/*.h)
  foreach(file ${files})
    if(file MATCHES "^([a-z_]+)/")
      list(FIND layers ${CMAKE_MATCH_1} own)
      if(own EQUAL -1)
        continue()  # its sub-folder is reported above
      endif()
      math(EXPR own "${own} + 1")
    else()
      set(own 0)
    endif()
    file(STRINGS ${root}/${file} lines REGEX "^#include \"${library}/")
    foreach(line ${lines})
      if(line MATCHES "^#include \"${library}/([a-z_]+)/")
        list(FIND layers ${CMAKE_MATCH_1} target)
        math(EXPR target "${target} + 1")
        if(target EQUAL 0 OR target GREATER own)
          string(REGEX REPLACE "^#include " "" header "${line}")
          string(APPEND layer_faults "  ${library}/${file} includes ${header}, a higher layer\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(mismatches)
  message(FATAL_ERROR "Declared link dependencies and includes disagree:\n${mismatches}")
endif()
if(layer_faults)
  message(FATAL_ERROR "Sub-folder includes break the declared layers (lowest first in qp_layers):\n${layer_faults}")
endif()
