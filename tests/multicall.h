// Programs that hold several entries (the fuzz targets, the test tools) and run the one named by
// the name they are called under: the build puts a link <prefix><name> beside the program for each
// entry <name>. Sharing a program saves compiling the same library headers and linking the same
// libraries once per entry.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace qp::multicall {

// The entries of one program, of one signature.
template <class Entry>
class EntryTable {
 public:
  void add(std::string_view name, Entry entry) { entries_.push_back({name, entry}); }

  // The entry that the program's path `argv0` names (its file name less `prefix`); when there is
  // none, lists the names on stderr and gives null. `what` names an entry in that message.
  Entry find(const char* argv0, std::string_view prefix, const char* what) {
    std::string_view called = argv0 != nullptr ? argv0 : "";
    if (const size_t slash = called.rfind('/'); slash != std::string_view::npos) called.remove_prefix(slash + 1);
    if (called.starts_with(prefix)) called.remove_prefix(prefix.size());
    for (const Named& named : entries_) {
      if (named.name == called) return named.entry;
    }
    std::sort(entries_.begin(), entries_.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    std::fprintf(stderr, "no %s is named \"%.*s\": run this program as %.*s<name> (the links beside it), where <name> is one of:\n",
                 what, static_cast<int>(called.size()), called.data(), static_cast<int>(prefix.size()), prefix.data());
    for (const Named& named : entries_) {
      std::fprintf(stderr, "  %.*s\n", static_cast<int>(named.name.size()), named.name.data());
    }
    return nullptr;
  }

 private:
  struct Named {
    std::string_view name;
    Entry entry;
  };
  std::vector<Named> entries_;
};

// The program's table of entries of type Entry. Filled while the program starts, before main runs,
// by the entries' registrations; a function's static, so that it exists before the first of them,
// whatever the order of the units.
template <class Entry>
EntryTable<Entry>& entry_table() {
  static EntryTable<Entry> table;
  return table;
}

// Adds an entry to the program's table; the registration macros call it while the program starts.
template <class Entry>
bool register_entry(const char* name, Entry entry) {
  entry_table<Entry>().add(name, entry);
  return true;
}

}  // namespace qp::multicall
