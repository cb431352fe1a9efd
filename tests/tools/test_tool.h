// The test tools share one program (tests/tools/CMakeLists.txt). Each tests/tools/<name>.cpp
// declares its entry with QP_TEST_TOOL(<name>) inside its own namespace, tool_<name>; the program
// runs the tool named by the name it was called under (<name>, a link to it that the build makes
// beside it), so the Python tests run each tool by its own name. The tool files are compiled
// together, so their helpers stay in their namespaces and nothing leaks into the global one.
#pragma once

#include "../multicall.h"

namespace qp::tools {

// A tool's entry, with main's contract (its result is the program's exit status).
using ToolEntry = int (*)(int argc, char** argv);

}  // namespace qp::tools

// Declares the entry of the tool NAME; the braces that follow are its body, which sees the
// command line as `argc` and `argv`. Unlike main, the body must end with a return.
#define QP_TEST_TOOL(NAME)                                                                \
  int tool_entry_##NAME(int argc, char** argv);                                            \
  [[maybe_unused]] const bool tool_registered_##NAME =                                     \
      ::qp::multicall::register_entry<::qp::tools::ToolEntry>(#NAME, &tool_entry_##NAME);   \
  int tool_entry_##NAME([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
