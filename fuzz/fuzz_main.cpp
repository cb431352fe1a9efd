// The entry points libFuzzer calls in a fuzz program: the program's own name (fuzz_<name>) picks
// the target, so that each link behaves as that target's own program would:
// `fuzz_xml_reader corpus/`, `fuzz_xml_reader crash-file`.
#include <cstdlib>

#include "fuzz_target.h"

namespace {

qp::fuzz::FuzzEntry fuzz_chosen_entry = nullptr;

}  // namespace

// libFuzzer calls this once before any input, with the program's arguments.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz_chosen_entry = qp::multicall::entry_table<qp::fuzz::FuzzEntry>().find(
      *argc > 0 ? (*argv)[0] : nullptr, "fuzz_", "fuzz target");
  if (fuzz_chosen_entry == nullptr) std::exit(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_chosen_entry(data, size);
}
