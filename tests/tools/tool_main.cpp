// The main of the test tools' program: the program's own name picks the tool.
#include "test_tool.h"

int main(int argc, char** argv) {
  const qp::tools::ToolEntry entry =
      qp::multicall::entry_table<qp::tools::ToolEntry>().find(argc > 0 ? argv[0] : nullptr, "", "test tool");
  if (entry == nullptr) return 2;
  return entry(argc, argv);
}
