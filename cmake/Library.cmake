# qp_library(NAME [PCH GROUP] [UNITS N] DEPS ...): the static library of src/NAME, built from every
# source in the folder and its sub-folders, in N units with QP_UNITY (default 1), starting from the
# precompiled headers of GROUP (cmake/Precompile.cmake). A folder without sources yet is an
# interface library, so later folders can name it. DEPS lists exactly the libraries of the folders
# its files include.
set(QP_ALL_LIBS "" CACHE INTERNAL "")
function(qp_library name)
  cmake_parse_arguments(ARG "" "UNITS;PCH" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp ${PROJECT_SOURCE_DIR}/src/${name}/*/*.cpp)
  if(srcs)
    add_library(qp_${name} STATIC ${srcs})
    target_include_directories(qp_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    if(ARG_DEPS)
      target_link_libraries(qp_${name} PUBLIC ${ARG_DEPS})
    endif()
    qp_unity(qp_${name} ${ARG_UNITS})
    if(ARG_PCH)
      qp_precompile(qp_${name} ${ARG_PCH})
    endif()
    if(QP_FUZZ)
      # Coverage for libFuzzer's guidance; the tests that link the same libraries ignore it.
      target_compile_options(qp_${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  else()
    add_library(qp_${name} INTERFACE)
    target_include_directories(qp_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(qp_${name} INTERFACE ${ARG_DEPS})
  endif()
  set(QP_ALL_LIBS ${QP_ALL_LIBS} qp_${name} CACHE INTERNAL "")
endfunction()

# qp_layers(NAME SUB...): the sub-folders of src/NAME, lowest first. A file may include headers of
# its own sub-folder, of a lower one and of the top folder, never of a higher one, so the
# sub-folders cannot include one another in a cycle. cmake/CheckLinkEdges.cmake (CTest link_edges)
# holds the includes to this order; the build itself needs nothing from it.
function(qp_layers name)
endfunction()

# qp_unity(TARGET [UNITS]): with QP_UNITY, the target's sources are compiled in UNITS units (by
# default one, all of them together), or QP_UNITY_BATCH to a unit where that is fewer: each source
# file alone spent most of its time parsing the same headers and compiling the same inline
# templates again. A library whose one unit would compile for minutes is given a few units, so
# that no unit holds a core for much longer than the others. Names at file scope (helpers in
# anonymous namespaces included) must therefore differ within a library; helpers two files share
# belong in one of the library's headers.
function(qp_unity target)
  set(batch ${QP_UNITY_BATCH})
  if(ARGC GREATER 1 AND ARGV1 GREATER 1)
    get_target_property(srcs ${target} SOURCES)
    list(LENGTH srcs count)
    math(EXPR per_unit "(${count} + ${ARGV1} - 1) / ${ARGV1}")
    if(batch EQUAL 0 OR per_unit LESS batch)
      set(batch ${per_unit})
    endif()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QP_UNITY} UNITY_BUILD_BATCH_SIZE ${batch})
endfunction()
