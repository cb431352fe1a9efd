/*
 * Turns a reference name into its code point and, building on that, rewrites attribute values into
 * normalised form. The normaliser finds where each reference ends, hands the name between '&' and
 * ';' to the resolver in attribute mode, and appends the resulting character as UTF-8. The first
 * bad reference stops the work with a description, leaving in the output what was written before
 * it.
 */
#include "xml/references.h"

#include <optional>

#include "xml/tokenizer.h"
#include "xml/unicode.h"

namespace qp::xml {
namespace {

// Parses the number of a character reference ("#60", "#x3C"): decimal after '#', hexadecimal
// after "#x" (lower-case x only), no sign, at least one digit, within 32 bits.
std::optional<uint32_t> parse_char_ref_number(std::string_view name) {
  std::string_view digits = name.substr(1);
  uint32_t radix = 10;
  if (!digits.empty() && digits.front() == 'x') {
    radix = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (radix == 16 && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (radix == 16 && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    value = value * radix + d;
    // Checked after each digit, so the value is at most 0xFFFFFFFF before the next multiplication
    // and the 64-bit arithmetic cannot wrap, however many digits follow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

XmlResolvedReference xml_resolve_reference(std::string_view name, bool in_attribute) {
  XmlResolvedReference r;
  if (name == "lt") r.cp = '<';
  else if (name == "gt") r.cp = '>';
  else if (name == "amp") r.cp = '&';
  else if (name == "apos") r.cp = '\'';
  else if (name == "quot") r.cp = '"';
  else if (!name.empty() && name.front() == '#') {
    std::optional<uint32_t> n = parse_char_ref_number(name);
    if (!n || *n == 0 || *n > 0x10FFFF || (*n >= 0xD800 && *n <= 0xDFFF)) {
      r.status = XmlResolvedReference::Status::Malformed;
      r.description = "invalid character reference &" + std::string(name) + ";";
      return r;
    }
    r.cp = *n;
    // An attribute takes &#1; as U+0001; text gets Unsafe for it, with cp still set.
    if (!in_attribute && !is_xml_char(r.cp)) r.status = XmlResolvedReference::Status::Unsafe;
  } else if (in_attribute) {
    r.status = XmlResolvedReference::Status::Malformed;
    r.description = "unrecognized entity &" + std::string(name) + "; in attribute value";
  } else {
    r.status = XmlResolvedReference::Status::Unsafe;
  }
  return r;
}

bool xml_normalize_attribute_value(std::string_view s, std::string& out, std::string& description) {
  if (!xml_attribute_value_needs_normalizing(s)) {
    out.assign(s);
    return true;
  }
  // The scan needs no bound check: the test above has shown that one of these four characters is
  // present.
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (s[i] != '&' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r') ++i;
  // Enough for the whole result, since no reference is shorter than its UTF-8: &#x10FFFF; is ten
  // bytes and yields four.
  out.reserve(n);
  out.assign(s.substr(0, i));
  while (i < n) {
    char c = s[i];
    if (c == '\r') {
      out += ' ';
      i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
    } else if (c == '\t' || c == '\n') {
      out += ' ';
      ++i;
    } else if (c == '&') {
      std::size_t p = i + 1;
      if (p < n && s[p] == '#') {
        ++p;
        // Letters past 'f' are taken too, so &#xZZ; reaches the resolver and is reported by name.
        while (p < n && ((s[p] >= '0' && s[p] <= '9') || (s[p] >= 'a' && s[p] <= 'z') ||
                         (s[p] >= 'A' && s[p] <= 'Z'))) {
          ++p;
        }
      } else if (p < n && xml_bytes::is_name_start(s[p])) {
        ++p;
        while (p < n && xml_bytes::is_name_char(s[p])) ++p;
      }
      if (p == i + 1 || p >= n || s[p] != ';') {
        description = "'&' in attribute value does not start a reference";
        return false;
      }
      XmlResolvedReference r = xml_resolve_reference(s.substr(i + 1, p - i - 1), true);
      if (r.status != XmlResolvedReference::Status::Ok) {
        description = r.description;
        return false;
      }
      // The result is not scanned again: &amp;lt; yields the characters &lt;, and &#10; stays a
      // line feed where a literal one becomes a space.
      append_utf8(r.cp, out);
      i = p + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return true;
}

}  // namespace qp::xml
