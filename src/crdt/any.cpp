/*
 * Picks the wire form of a double, pools equal texts, compares values, and turns values into JSON
 * text and back. Texts are reference counted: a pool owns one reference to each text in its table,
 * and each value that uses the text owns another, so a text outlives whichever side lets go first.
 * JSON is read by a recursive reader that moves one cursor through the input and stops at the
 * first failure. JSON is written from an explicit stack, so deep values do not use up the call
 * stack.
 */
#include "crdt/any.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "crdt/limits.h"
#include "base/utf.h"

namespace qp::crdt {

// Examples: 3.0 becomes an Integer, 0.5 a Float32, 0.1 a Float64. Negative zero compares equal to
// 0 and so becomes an Integer, whose stored double keeps the sign.
Any Any::number(double n) {
  // Whole and within ±(2^31 - 1): the range is tested first (NaN and the infinities fail it), so
  // that the value converts to a 32-bit integer exactly when it is whole.
  if (n >= -2147483647.0 && n <= 2147483647.0 && static_cast<double>(static_cast<int32_t>(n)) == n) return integer(n);
  // The round trip through float is the test for exactness: 2147483648.0, just past the integer
  // range, is a power of two and survives it, while 0.1 comes back changed.
  float f = static_cast<float>(n);
  if (static_cast<double>(f) == n) return float32(f);  // NaN is never exact: float64
  return float64(n);
}

const std::string Any::kNoText;
const Any::Object Any::kNoObject;
const Any::Array Any::kNoArray;

namespace {

// The writable list of a value, made on first write; the scratch list when the value is of
// another kind.
template <class List>
List& writable_list(bool of_kind, List*& list) {
  // One scratch list per thread and list type serves all such calls. It is cleared each time, so a
  // reference from an earlier call sees its contents vanish at the next one.
  if (!of_kind) {
    thread_local List scratch;
    scratch.clear();
    return scratch;
  }
  // A null list stands for an empty one. After this the value may own an allocated list with
  // nothing in it, which readers and operator== treat the same as null.
  if (!list) list = new List();
  return *list;
}

size_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

// acq_rel makes the other owners' use of the text happen before the delete by whoever drops the
// last reference.
void release(SharedText* t) {
  if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t;
}

}  // namespace

// The union member is merely bound to a reference here; it is read after the kind has been tested.
Any::Object& Any::as_object() { return writable_list(kind_ == Kind::Object, scalar_.obj); }
Any::Array& Any::as_array() { return writable_list(kind_ == Kind::Array, scalar_.arr); }

// Gives up the pool's own references. Texts that values still use live on until those values go.
TextPool::~TextPool() {
  for (SharedText* t : slots_)
    if (t) release(t);
}

// Needs a table whose size is a power of two, for the mask, with at least one empty slot, or the
// loop would not end for a new text; callers run grow() first when the table is too full. With 64
// slots, hash 69 starts at slot 5 (69 & 63), and slot 63 is followed by slot 0. Comparing hashes
// first spares most string comparisons.
size_t TextPool::probe(std::string_view text, uint32_t hash) const {
  size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] && (slots_[i]->pool_hash.load(std::memory_order_relaxed) != hash || slots_[i]->text != text))
    i = (i + 1) & mask;
  return i;
}

// Compares no texts, so it suits grow(), where the texts put back are already distinct.
size_t TextPool::free_slot(uint32_t hash) const {
  size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i]) i = (i + 1) & mask;
  return i;
}

void TextPool::grow() {
  // Texts that only the pool holds go first; the table doubles only when live texts fill half.
  std::vector<SharedText*> live;
  live.reserve(count_);
  for (SharedText* t : slots_) {
    if (!t) continue;
    // A count of 1 is the pool's own reference, so no value uses the text and it can go.
    if (t->refs.load(std::memory_order_acquire) == 1) release(t);
    else live.push_back(t);
  }
  // The size never shrinks. With 64 slots, 31 live texts keep the table at 64 (62 < 64), while 32
  // double it to 128.
  size_t n = slots_.empty() ? 64 : slots_.size();
  while (live.size() * 2 >= n) n *= 2;
  slots_.assign(n, nullptr);
  for (SharedText* t : live) slots_[free_slot(t->pool_hash.load(std::memory_order_relaxed))] = t;
  count_ = live.size();
  // These entries hold plain pointers without a reference, so one left in place could point to a
  // text just deleted.
  for (Recent& r : recent_) r = Recent{};
}

Any TextPool::string(std::string_view text) {
  // An empty text is stored as a null pointer, so it takes no slot and no count.
  if (text.empty()) return Any::string(std::string());
  // Keeps the table at most three quarters full: 64 slots take 48 texts, and the next call grows
  // first. An unused pool has no slots, so its first text lands here too. This must come before
  // the lookups below, as growing moves slots and clears the recent entries.
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  Recent& recent = recent_for(text);
  SharedText* copy = recent.text;
  // The order matters: an unused entry has size 0 and text is not empty, so the size test fails
  // before the null copy is read. The bytes are compared because the caller may have written
  // something else at the same address.
  if (!(recent.data == text.data() && recent.size == text.size() &&
        std::memcmp(copy->text.data(), text.data(), text.size()) == 0)) {
    const auto hash = static_cast<uint32_t>(text_hash(text));
    size_t i = probe(text, hash);
    if (!slots_[i]) {
      // The new text starts with a count of 1, which is the pool's reference.
      slots_[i] = new SharedText(std::string(text));
      slots_[i]->pool_hash.store(hash, std::memory_order_relaxed);
      ++count_;
    }
    copy = slots_[i];
    recent = Recent{text.data(), text.size(), copy};
  }
  // One reference for the value, beside the pool's own.
  copy->refs.fetch_add(1, std::memory_order_relaxed);
  Any a = Any::make(Any::Kind::String);
  a.scalar_.text = copy;
  return a;
}

// Either the value's text becomes the pool's copy, or the value is switched to the copy already
// there. Kinds are not compared, so a String and a Bytes value with the same bytes share one text.
void TextPool::share(Any& value) {
  if (!value.has_text() || !value.scalar_.text) return;
  SharedText* own = value.scalar_.text;
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  const auto hash = static_cast<uint32_t>(text_hash(own->text));
  size_t i = probe(own->text, hash);
  if (!slots_[i]) {
    // The hash is noted as the text enters the table, since probe() and grow() rely on it for each
    // occupied slot.
    own->pool_hash.store(hash, std::memory_order_relaxed);
    own->refs.fetch_add(1, std::memory_order_relaxed);
    slots_[i] = own;
    ++count_;
  } else if (slots_[i] != own) {
    slots_[i]->refs.fetch_add(1, std::memory_order_relaxed);
    value.scalar_.text = slots_[i];
    // Drops the value's reference to its former text, which is deleted here if no other value
    // shares it.
    release(own);
  }
}

bool Any::operator==(const Any& o) const {
  // Comes before the kind test so that Integer 1 equals Float64 1. NaN equals nothing, itself
  // included.
  if (is_number() && o.is_number()) return scalar_.num == o.scalar_.num;
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Undefined:
    case Kind::Null: return true;
    case Kind::BigInt:
    // A Bool is kept as 0 or 1 in the same field as a BigInt; the kinds are known to match by now,
    // so true never equals bigint 1.
    case Kind::Bool: return scalar_.big == o.scalar_.big;
    case Kind::String:
    case Kind::Bytes: return as_string() == o.as_string();
    // Members are compared in stored order, so two objects with the same members in a different
    // order are unequal.
    case Kind::Object: return as_object() == o.as_object();
    case Kind::Array: return as_array() == o.as_array();
    default: return false;
  }
}

namespace {

// Iterative-free recursive descent with an explicit depth bound.
struct JsonReader {
  std::string_view s;
  // The next unread byte. After a failure it may stand anywhere in the input, as the whole read is
  // then given up.
  size_t i = 0;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  // Moves the cursor on a match alone. It does not look at what follows: in truex the x is left
  // over, and the caller refuses it.
  bool lit(const char* w) {
    size_t n = std::strlen(w);
    if (s.substr(i, n) != w) return false;
    i += n;
    return true;
  }
  // Shifts in four bits per digit: 00e9 gives 0, 0, 14, then 233.
  bool hex4(uint32_t& v) {
    if (i + 4 > s.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return false;
    }
    return true;
  }
  bool str(std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    std::u16string u;
    size_t run = i;
    auto flush = [&]() {
      std::u16string part;
      if (!utf8_to_utf16(s.substr(run, i - run), part)) return false;
      u += part;
      return true;
    };
    while (true) {
      if (i >= s.size()) return false;
      char c = s[i];
      if (c == '"') {
        if (!flush()) return false;
        ++i;
        break;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        ++i;
        continue;
      }
      if (!flush()) return false;
      ++i;
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case '"': u.push_back(u'"'); break;
        case '\\': u.push_back(u'\\'); break;
        case '/': u.push_back(u'/'); break;
        case 'b': u.push_back(u'\b'); break;
        case 'f': u.push_back(u'\f'); break;
        case 'n': u.push_back(u'\n'); break;
        case 'r': u.push_back(u'\r'); break;
        case 't': u.push_back(u'\t'); break;
        case 'u': {
          uint32_t v;
          if (!hex4(v)) return false;
          u.push_back(static_cast<char16_t>(v));
          break;
        }
        default: return false;
      }
      run = i;
    }
    out = utf16_to_utf8(u);
    return true;
  }
  // Checks the JSON grammar itself before converting, as from_chars would also take forms JSON
  // forbids, such as 01.
  bool num(Any& out) {
    size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size()) return false;
    // A leading zero stands alone: 012 reads as 0 and leaves 12 for the caller to refuse.
    if (s[i] == '0') {
      ++i;
    } else if (s[i] >= '1' && s[i] <= '9') {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    } else {
      return false;
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t d = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == d) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      size_t d = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == d) return false;
    }
    double v = 0;
    auto r = std::from_chars(s.data() + start, s.data() + i, v);
    if (r.ec == std::errc::result_out_of_range) {
      v = (s[start] == '-') ? -HUGE_VAL : HUGE_VAL;
    } else if (r.ec != std::errc()) {
      return false;
    }
    out = Any::number(v);
    return true;
  }
  // Sets out just before returning true, so a failed read leaves it as it was. The outermost value
  // has depth 0 and each level of nesting adds 1, which bounds the recursion.
  bool value(Any& out, int depth) {
    if (depth > kMaxValueDepth) return false;
    ws();
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '{') {
      ++i;
      Any::Object obj;
      ws();
      // The empty object is handled apart, so that inside the loop a comma must be followed by
      // another key: {"a":1,} fails in str(). Arrays work likewise.
      if (i < s.size() && s[i] == '}') {
        ++i;
      } else {
        while (true) {
          ws();
          std::string key;
          if (!str(key)) return false;
          ws();
          if (i >= s.size() || s[i] != ':') return false;
          ++i;
          Any v;
          if (!value(v, depth + 1)) return false;
          // A repeated key keeps its first position and its last value, as JSON.parse does.
          bool found = false;
          for (auto& [k, old] : obj)
            if (k == key) old = std::move(v), found = true;
          if (!found) obj.emplace_back(std::move(key), std::move(v));
          ws();
          if (i < s.size() && s[i] == ',') { ++i; continue; }
          if (i < s.size() && s[i] == '}') { ++i; break; }
          return false;
        }
      }
      out = Any::object(std::move(obj));
      return true;
    }
    if (c == '[') {
      ++i;
      Any::Array arr;
      ws();
      if (i < s.size() && s[i] == ']') {
        ++i;
      } else {
        while (true) {
          Any v;
          if (!value(v, depth + 1)) return false;
          arr.push_back(std::move(v));
          ws();
          if (i < s.size() && s[i] == ',') { ++i; continue; }
          if (i < s.size() && s[i] == ']') { ++i; break; }
          return false;
        }
      }
      out = Any::array(std::move(arr));
      return true;
    }
    if (c == '"') {
      std::string v;
      if (!str(v)) return false;
      out = Any::string(std::move(v));
      return true;
    }
    if (lit("true")) { out = Any::boolean(true); return true; }
    if (lit("false")) { out = Any::boolean(false); return true; }
    if (lit("null")) { out = Any::null(); return true; }
    // Whatever is left must be a number; num() refuses anything that starts with neither a minus
    // nor a digit.
    return num(out);
  }
};

void write_json_string(const std::string& s, std::string& out) {
  out.push_back('"');
  // Read as unsigned so that UTF-8 bytes from 0x80 up reach the plain copy below and are written
  // unescaped.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// A number as JavaScript's JSON.stringify writes it: the shortest digits that read back, laid
// out positionally for decimal exponents -7 < n <= 21, else as d.ddde+n; non-finite as null.
void write_json_number(double v, std::string& out) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Also catches negative zero, which is written without its sign.
  if (v == 0) {
    out += "0";
    return;
  }
  char buf[40];
  // For 1234.5 this gives 1.2345e+03, from which come digits 12345, k = 5 and n = 4.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  if (sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int k = static_cast<int>(digits.size());
  int n = exp + 1;  // position of the decimal point after the first n digits
  // Whole numbers, padded with zeros: 1500 has digits 15 and n = 4, so two zeros follow. 1e20 (n =
  // 21) is still written out; 1e21 is not.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 12345 with n = 4 gives 1234.5.
    out.append(digits, 0, static_cast<size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(n), std::string::npos);
  } else if (-6 < n && n <= 0) {
    // 0.00015 has digits 15 and n = -3, so three zeros come between the point and the digits.
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    // 1e-7 has n = -6 and lands here, written as 1e-7, while 1e-6 is still written as 0.000001.
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    out += std::to_string(std::abs(n - 1));
  }
}

// Explicit-stack writer: values may nest as deep as their producer made them.
void write_json(const Any& root, std::string& out) {
  struct Frame {
    // Points into the tree being written, which must not change until the writer is done.
    const Any* v;
    size_t next;
  };
  std::vector<Frame> stack;
  // Writes a plain value whole. For an object or array it writes the opening bracket and pushes a
  // frame; the loop below writes the rest.
  auto open = [&](const Any& v) {
    switch (v.kind()) {
      case Any::Kind::Undefined:
      case Any::Kind::Null: out += "null"; break;
      case Any::Kind::Integer:
      case Any::Kind::Float32:
      case Any::Kind::Float64: write_json_number(v.as_number(), out); break;
      // All digits are written, but any_from_json reads numbers as doubles, so 9007199254740993
      // comes back as 9007199254740992.
      case Any::Kind::BigInt: out += std::to_string(v.as_bigint()); break;
      case Any::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
      case Any::Kind::String: write_json_string(v.as_string(), out); break;
      case Any::Kind::Bytes: {
        out.push_back('[');
        bool first = true;
        for (unsigned char c : v.as_string()) {
          if (!first) out.push_back(',');
          first = false;
          out += std::to_string(c);
        }
        out.push_back(']');
        break;
      }
      case Any::Kind::Object: out.push_back('{'); stack.push_back({&v, 0}); break;
      case Any::Kind::Array: out.push_back('['); stack.push_back({&v, 0}); break;
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    bool is_obj = f.v->kind() == Any::Kind::Object;
    size_t n = is_obj ? f.v->as_object().size() : f.v->as_array().size();
    if (f.next == n) {
      out.push_back(is_obj ? '}' : ']');
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out.push_back(',');
    // The index moves on before open() is called, because open() may push a frame and move the
    // stack's storage, leaving f dangling.
    size_t k = f.next++;
    if (is_obj) {
      write_json_string(f.v->as_object()[k].first, out);
      out.push_back(':');
      open(f.v->as_object()[k].second);
    } else {
      open(f.v->as_array()[k]);
    }
  }
}

}  // namespace

bool any_from_json(std::string_view text, Any& out) {
  JsonReader r{text};
  if (!r.value(out, 0)) return false;
  r.ws();
  // Trailing text makes the result false although out already holds the value read, so callers
  // must go by the result.
  return r.i == text.size();
}

std::string any_to_json(const Any& value) {
  std::string out;
  write_json(value, out);
  return out;
}

}  // namespace qp::crdt
