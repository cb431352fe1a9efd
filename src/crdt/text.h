// Text operations on a shared text: characters (clocks count UTF-16 code units) with formatting
// attributes and embedded values, each embed one unit. Formatting is stored as marks in the
// list, as Yjs stores it: a mark sets (or, with null, clears) one attribute for everything to
// its right up to the next mark of the same key. How a text splits into chunks is observable,
// so these operations follow Yjs's YText algorithm step for step (including its clean-up of
// marks that a deletion leaves redundant); text_cleanup.h has the clean-up passes.
//
// Offsets and lengths count UTF-16 code units; an embed or a foreign element counts one unit
// per element. Operations refuse offsets beyond the text instead of extending it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "crdt/any.h"
#include "crdt/doc_error.h"
#include "crdt/text_attributes.h"
#include "crdt/value.h"

namespace qp::crdt {

struct Branch;
struct Item;
class Transaction;

// Attributes given with an operation, in order; a null value means "not set" (the attribute
// is cleared on the characters written). A key given twice keeps its first position and its
// last value.
using TextAttributes = std::vector<std::pair<std::string, Any>>;

// One chunk of a text read back: a run of characters with one attribute set, or one embed
// with the attributes in effect at it. Attributes never hold null values.
struct TextChunk {
  bool is_embed = false;
  std::string text;  // the characters of a string chunk, as UTF-8
  Value embed;       // the embedded value (a plain value or a nested type)
  TextAttributes attributes;
};

// Inserts UTF-8 characters at `index` with exactly `attrs` set (nulls clear). With `attrs`
// null, the characters take the attributes in effect at the index. Empty text does nothing.
Status<DocError> text_insert(Transaction& txn, Branch* text, uint64_t index, std::string_view utf8,
                             const TextAttributes* attrs = nullptr);
// Embeds one value at `index` with `attrs`: a plain value (a string is inserted as characters,
// as Yjs does), or a new empty nested type (Input::shared), which is returned so that the
// caller can write into it. Byte buffers are refused.
Result<Branch*, DocError> text_insert_embed(Transaction& txn, Branch* text, uint64_t index, Input embed,
                                            const TextAttributes& attrs = {});
// Writes pieces at the end of a text one after another, each exactly as text_insert or
// text_insert_embed at the text's length would (just after its last unit, with the attributes
// in effect there), without looking that place up again: the writer keeps the place its last
// piece left. For a text one writer fills from start to end (a story written at opening); should
// the text's length change under it, or the unit it stands after go, it looks the end up again.
class TextEndWriter {
 public:
  TextEndWriter(Transaction& txn, Branch* text) : txn_(txn), text_(text) {}
  Status<DocError> insert(std::string_view utf8, const TextAttributes* attrs = nullptr);
  Result<Branch*, DocError> insert_embed(Input embed, const TextAttributes& attrs = {});

 private:
  Transaction& txn_;
  Branch* text_;
  bool placed_ = false;  // false until a piece is written: the end is then looked up
  Item* left_ = nullptr;  // the counted item the end follows (null for an empty text)
  uint64_t index_ = 0;  // the text's length when the last piece was written
  AttrMap current_;  // the attributes in effect after `left_`
};

// Sets `attrs` on `length` units from `index` (nulls clear); attributes not named keep their
// values. A zero length does nothing.
Status<DocError> text_format(Transaction& txn, Branch* text, uint64_t index, uint64_t length,
                             const TextAttributes& attrs);
// Removes `length` units from `index`, then removes marks that the removal left redundant.
Status<DocError> text_delete(Transaction& txn, Branch* text, uint64_t index, uint64_t length);

// The content as chunks (Yjs's toDelta).
std::vector<TextChunk> text_chunks(const Branch* text);
// Length in UTF-16 units, embeds and foreign elements counting one unit each.
uint64_t text_length(const Branch* text);
// The characters alone, embeds left out (Yjs's toString).
std::u16string text_string(const Branch* text);

}  // namespace qp::crdt
