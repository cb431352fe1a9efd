// A character diff of two UTF-8 texts that keeps marked stretches of the old text whole.
//
// The result is the edit script from the old text to the new one: stretches kept, deleted and
// inserted, as byte counts, consecutive steps of one kind merged. Characters are compared as UTF-8
// sequences (a byte that does not start a valid sequence counts as a character of its own).
//
// A block (a field: a slide number, a date) is either kept whole, its characters kept one after
// another with nothing inserted or deleted among them, or deleted whole; it is never cut. The
// longest common head and tail are kept first, each stopping before a block it would cut; the
// middle is then diffed for the most kept characters, a kept block counting twice its length so
// that a block survives in preference to as many loose characters. Ties go to keeping, then to
// deleting before inserting. Above `max_pairs` character pairs the middle is deleted and
// inserted whole.
//
// Both the reading of fields (where a source field stands in the edited text) and the save (which
// source run each character of the edited text continues) use this one diff, so what a read
// reports as a field is what the save writes as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qp {

// Character pairs up to which the middle is diffed (every table cell then fits 16 bits).
inline constexpr uint64_t kTextDiffMaxPairs = 1048576;

enum class DiffStepKind : uint8_t { Keep, Delete, Insert };

struct DiffStep {
  DiffStepKind kind;
  size_t bytes;
  bool operator==(const DiffStep&) const = default;
};

// A stretch [start, end) of the old text, in bytes, on character bounds.
struct DiffBlock {
  size_t start = 0;
  size_t end = 0;
};

// The edit script from `old_text` to `new_text`. `blocks` are sorted and do not overlap; empty
// blocks and blocks that do not fall on character bounds are ignored.
std::vector<DiffStep> text_diff_keeping_blocks(std::string_view old_text, std::string_view new_text,
                                               std::span<const DiffBlock> blocks = {},
                                               uint64_t max_pairs = kTextDiffMaxPairs);

// The same script computed over the texts' character bounds whatever their bytes: the road that
// `text_diff_keeping_blocks` takes for texts that are not ASCII alone.
std::vector<DiffStep> text_diff_by_characters(std::string_view old_text, std::string_view new_text,
                                              std::span<const DiffBlock> blocks = {},
                                              uint64_t max_pairs = kTextDiffMaxPairs);

// Where old byte `offset` stands in the new text when it lies in a kept step, else none. An
// offset at the end of the old text maps to the end of the new one.
struct DiffMapped {
  bool kept = false;
  size_t offset = 0;
};
DiffMapped text_diff_map_offset(std::span<const DiffStep> steps, size_t offset);

}  // namespace qp
