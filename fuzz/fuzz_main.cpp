// The one fuzz program: keeps the table of targets and hands libFuzzer the entry of the target
// named by the program's own name (fuzz_<name>), so that each link behaves as that target's
// own program did: `fuzz_xml_reader corpus/`, `fuzz_xml_reader crash-file`.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_target.h"

namespace qp::fuzz {
namespace {

struct FuzzTarget {
  std::string_view name;
  FuzzEntry entry;
};

// Filled while the program starts, before main runs; a function's static so that it exists
// before the first registration, whatever the order of the units.
std::vector<FuzzTarget>& fuzz_targets() {
  static std::vector<FuzzTarget> targets;
  return targets;
}

FuzzEntry fuzz_chosen_entry = nullptr;

// The target name within the program's path: the file name without its "fuzz_" prefix.
std::string_view fuzz_called_name(const char* argv0) {
  std::string_view name = argv0 != nullptr ? argv0 : "";
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  constexpr std::string_view kPrefix = "fuzz_";
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  return name;
}

}  // namespace

bool fuzz_register_target(const char* name, FuzzEntry entry) {
  fuzz_targets().push_back({name, entry});
  return true;
}

}  // namespace qp::fuzz

// libFuzzer calls this once before any input, with the program's arguments.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using namespace qp::fuzz;
  std::vector<FuzzTarget>& targets = fuzz_targets();
  const std::string_view called = fuzz_called_name(*argc > 0 ? (*argv)[0] : nullptr);
  for (const FuzzTarget& target : targets) {
    if (target.name == called) {
      fuzz_chosen_entry = target.entry;
      return 0;
    }
  }
  std::sort(targets.begin(), targets.end(),
            [](const FuzzTarget& a, const FuzzTarget& b) { return a.name < b.name; });
  std::fprintf(stderr,
               "no fuzz target is named \"%.*s\": run this program as fuzz_<name> (the links beside it),"
               " where <name> is one of:\n",
               static_cast<int>(called.size()), called.data());
  for (const FuzzTarget& target : targets) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(target.name.size()), target.name.data());
  }
  std::exit(1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qp::fuzz::fuzz_chosen_entry(data, size);
}
