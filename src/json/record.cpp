/*
 * Reads records from JSON text or buffered values by walking a RecordTable, with a parallel array
 * of member readers indexed by the same position. The object readers look up each key, mark it
 * seen and read its value, then fill in what was absent or fail on it; the array readers go by
 * position. `record_read` picks the form from the next byte, and the text visitors leave the
 * closing bracket to their caller. The first failure ends the read, so `out` may then be partly
 * filled.
 */
#include "json/record.h"

#include <memory>

namespace qp::json::detail {

namespace {

// Which members an object has given so far; records rarely have more than a few dozen.
class SeenMembers {
 public:
  explicit SeenMembers(size_t count) {
    // 64 members still fit the inline array; 65 move to the heap. Both arrays start all false,
    // since make_unique value-initialises its elements.
    if (count > kInline) {
      heap_ = std::make_unique<bool[]>(count);
      seen_ = heap_.get();
    }
  }
  bool& operator[](size_t k) { return seen_[k]; }

 private:
  static constexpr size_t kInline = 64;
  bool inline_[kInline] = {};
  std::unique_ptr<bool[]> heap_;
  // Points into the object itself while inline, so pass a SeenMembers by reference: a moved one
  // would still point at the old object's array.
  bool* seen_ = inline_;
};

// After the closing brace: defaults for the members not seen, or the first missing one (in
// declaration order).
bool finish_object(const RecordTable& t, SeenMembers& seen, void* out, JsonError& e) {
  for (size_t k = 0; k < t.count; ++k) {
    if (seen[k]) continue;
    const FieldOps& f = t.fields[k];
    // An unseen std::optional passes this test too, so it is reset below and keeps nothing `out`
    // held before.
    if (!f.may_be_absent) {
      e = missing_field(t.names[k]);
      return false;
    }
    f.set_default(out);
  }
  return true;
}

}  // namespace

std::string record_expecting(const RecordTable& t) { return "struct " + std::string(t.name); }

std::string record_length_text(const RecordTable& t) {
  return record_expecting(t) + " with " + std::to_string(t.count) +
         (t.count == 1 ? " element" : " elements");
}

int record_find(const RecordTable& t, std::string_view key) {
  // An exact, linear match. The index found serves the names, fields, readers and seen flags
  // alike, so all four must keep one order.
  for (size_t k = 0; k < t.count; ++k) {
    if (t.names[k] == key) return static_cast<int>(k);
  }
  return -1;
}

namespace {

// The members from the reader's position to the closing brace (left unread); `first` when none
// of the object has been read yet. A member named `*refused` fails, without an error of its own
// (see record_visit_rest).
bool visit_members(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out, bool first,
                   const std::string_view* refused) {
  // Starts empty even when `first` is false: a member read before this call does not count as
  // seen.
  SeenMembers seen(t.count);
  bool has = false;
  std::string_view key;
  for (;;) {
    if (!r.next_key(first, has, key)) return false;
    if (!has) break;
    // Tested before the lookup, so the name is refused even if the record declares it.
    if (refused && key == *refused) return false;
    // `key` lasts only until the next string is read, so each use of it comes before the value is
    // read.
    const int idx = record_find(t, key);
    if (idx < 0) {
      if (t.deny_unknown) return r.fail_data(unknown_field(key, t.names, t.count));
      if (!r.parse_colon() || !r.skip_value()) return false;
      continue;
    }
    if (seen[idx]) return r.fail_data(duplicate_field(t.names[idx]));
    seen[idx] = true;
    if (!r.parse_colon()) return false;
    if (!readers[idx](r, out)) return false;
  }
  JsonError e;
  if (!finish_object(t, seen, out, e)) return r.fail_data(std::move(e));
  return true;
}

}  // namespace

bool record_visit_map(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out) {
  return visit_members(t, readers, r, out, true, nullptr);
}

bool record_visit_rest(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out,
                       std::string_view refused) {
  return visit_members(t, readers, r, out, false, &refused);
}

bool record_visit_seq(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out) {
  bool first = true;
  for (size_t k = 0; k < t.count; ++k) {
    bool has = false;
    if (!r.has_next_element(first, has)) return false;
    const FieldOps& f = t.fields[k];
    if (!has) {
      // Tests `defaulted`, not `may_be_absent`: an optional may be missing from an object but not
      // from an array. With three members, the second defaulted and the third not, `[1]` fails at
      // k = 2 with length 2. The unread "]" lets every later turn find the end again.
      if (f.defaulted) {
        f.set_default(out);
        continue;
      }
      return r.fail_data(invalid_length(k, record_length_text(t)));
    }
    if (!readers[k](r, out)) return false;
  }
  return true;
}

bool record_read(const RecordTable& t, const FieldRead* readers, JsonReader& r, void* out) {
  int c;
  if (!peek_value(r, c)) return false;
  if (c == '{') {
    return read_container(r, '{', "", [&] { return record_visit_map(t, readers, r, out); });
  }
  if (c == '[' && !t.object_only) {
    return read_container(r, '[', "", [&] { return record_visit_seq(t, readers, r, out); });
  }
  return r.peek_invalid_type(record_expecting(t));
}

bool record_read_content(const RecordTable& t, const FieldReadContent* readers, ContentReader& c,
                         const JsonValue& v, void* out) {
  if (v.kind == JsonValue::Kind::Object) {
    SeenMembers seen(t.count);
    for (const auto& m : v.members) {
      const int idx = record_find(t, m.key);
      if (idx < 0) {
        if (t.deny_unknown) return c.fail(unknown_field(m.key, t.names, t.count));
        // The value is already buffered, so there is nothing to skip.
        continue;
      }
      if (seen[idx]) return c.fail(duplicate_field(t.names[idx]));
      seen[idx] = true;
      if (!readers[idx](c, m.value, out)) return false;
    }
    JsonError e;
    if (!finish_object(t, seen, out, e)) return c.fail(std::move(e));
    return true;
  }
  if (v.kind == JsonValue::Kind::Array && !t.object_only) {
    const size_t size = v.items.size();
    for (size_t k = 0; k < t.count; ++k) {
      const FieldOps& f = t.fields[k];
      if (k < size) {
        if (!readers[k](c, v.items[k], out)) return false;
        continue;
      }
      if (f.defaulted) {
        f.set_default(out);
        continue;
      }
      return c.fail(invalid_length(k, record_length_text(t)));
    }
    // Reached only once every member has been read, so a bad element is reported before a surplus
    // one. Three items for two members give length 3 against "2 elements in sequence".
    if (size > t.count) {
      return c.fail(invalid_length(size, std::to_string(t.count) + (t.count == 1
                                                                         ? " element in sequence"
                                                                         : " elements in sequence")));
    }
    return true;
  }
  return c.fail(invalid_type(describe(v), record_expecting(t)));
}

}  // namespace qp::json::detail
