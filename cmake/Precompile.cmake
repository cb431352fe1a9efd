# Precompiled headers. Every unit of the build parses the same standard headers, and most parse
# the model's records and their JSON forms (the GoogleTest headers too, in the C++ tests): a few
# seconds of each unit's compile, in every unit of both builds. With QP_PCH, these headers are
# compiled once for each group of targets built with the same flags, and each unit of the group
# starts from the result.
#
# A library's group holds only headers the library may include anyway (a library below the model
# is not given the model's headers), so that the libraries keep their layers; the C++ tests share
# one group. -DQP_PCH=OFF builds from the same sources without them.
option(QP_PCH "Precompile the headers most units include, once for each group of targets" ON)

# The standard headers the sources include most.
set(QP_PCH_STD
  <algorithm> <array> <cmath> <cstddef> <cstdint> <cstring> <functional> <limits> <map> <memory>
  <optional> <span> <string> <string_view> <tuple> <unordered_map> <unordered_set> <utility>
  <variant> <vector>)
# The model's records and their JSON forms, included by every library from the model up.
set(QP_PCH_MODEL [["model/package.h"]] [["model/json/package_json.h"]])

# Groups of targets that share one precompiled header: each lists its headers. A group's targets
# must be compiled with the same flags (optimisation, position independence, sanitizers, the
# definitions on the command line), since the compiler refuses, or with -Winvalid-pch warns about,
# a precompiled header made with others.
set(QP_PCH_GROUP_low_libs ${QP_PCH_STD})
set(QP_PCH_GROUP_model_libs ${QP_PCH_STD} ${QP_PCH_MODEL})
set(QP_PCH_GROUP_tests ${QP_PCH_STD} <gtest/gtest.h> ${QP_PCH_MODEL})

# clang writes the time of its writing into a precompiled header, so each new one differs and
# ccache (which hashes the header a unit uses) would find none of the units it compiled before.
if(QP_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endif()

# qp_precompile(TARGET GROUP): TARGET's units start from GROUP's precompiled header. The group's
# first target compiles it; the others reuse that one. A program in a group of libraries (the fuzz
# programs, the test tools) is compiled position-independent as the libraries are (-fPIC, which
# links into a PIE as well), since a header precompiled for -fPIC is refused under -fPIE; its own
# header would cost more than its two units save.
function(qp_precompile target group)
  if(NOT QP_PCH)
    return()
  endif()
  if(NOT DEFINED QP_PCH_GROUP_${group})
    message(FATAL_ERROR "qp_precompile: no header group '${group}'")
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND group MATCHES "_libs$")
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  get_property(owner GLOBAL PROPERTY QP_PCH_OWNER_${group})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    set_property(GLOBAL PROPERTY QP_PCH_OWNER_${group} ${target})
    target_precompile_headers(${target} PRIVATE ${QP_PCH_GROUP_${group}})
  endif()
endfunction()
