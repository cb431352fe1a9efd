/*
 * Turns numbers into decimal text in two steps: std::to_chars yields the shortest digits in
 * scientific form, which are taken apart into digits, exponent and sign, and one layout routine
 * reassembles them under a few style settings. Non-finite values never reach these steps, since
 * the float writers answer them first with a fixed word. The write functions fill the caller's
 * buffer without a terminating NUL and return the length; the text functions wrap the result in a
 * std::string.
 */
#include "base/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qp {
namespace {

// Shortest round-trip digits of a finite value: value = 0.d1d2…dn × 10^(exp + 1), that is
// d1.d2…dn × 10^exp.
struct Digits {
  char d[24];
  int n = 0;
  int exp = 0;
  bool negative = false;
};

// The argument type decides the digits: 0.1f gives "1" as a float, but would give
// 0.10000000149011612 if widened to double first.
template <class F>
Digits shortest_digits(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Digits out;
  const char* p = buf;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  // The point is dropped, so -250.0, written as "-2.5e+02", ends as digits "25", n = 2, exp = 2
  // and negative set.
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') out.d[out.n++] = *p;
    ++p;
  }
  ++p;  // 'e'
  bool neg_exp = false;
  if (*p == '+' || *p == '-') neg_exp = *p++ == '-';
  int e = 0;
  while (p < r.ptr) e = e * 10 + (*p++ - '0');
  out.exp = neg_exp ? -e : e;
  return out;
}

struct Layout {
  int plain_min;        // smallest exponent written positionally
  int plain_max;        // largest exponent written positionally
  bool plus_sign;       // "e+16" rather than "e16"
  bool point_zero;      // integral values end in ".0"
};

size_t lay_out(const Digits& g, const Layout& l, char* out) {
  char* o = out;
  if (g.negative) *o++ = '-';
  const int n = g.n, e = g.exp;
  if (e >= l.plain_min && e <= l.plain_max) {
    // No digit falls after the point: 250 has n = 2 and e = 2, so one zero is appended.
    if (e >= n - 1) {
      std::memcpy(o, g.d, n);
      o += n;
      for (int k = 0; k < e - (n - 1); ++k) *o++ = '0';
      if (l.point_zero) {
        *o++ = '.';
        *o++ = '0';
      }
    } else if (e < 0) {
      *o++ = '0';
      *o++ = '.';
      // For 0.00001, e = -5 puts four zeros between the point and the first digit.
      for (int k = 0; k < -e - 1; ++k) *o++ = '0';
      std::memcpy(o, g.d, n);
      o += n;
    } else {
      // The point falls inside the digits: 12.5 is "125" with e = 1, so two go before it and one
      // after.
      std::memcpy(o, g.d, e + 1);
      o += e + 1;
      *o++ = '.';
      std::memcpy(o, g.d + e + 1, n - e - 1);
      o += n - e - 1;
    }
  } else {
    *o++ = g.d[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, g.d + 1, n - 1);
      o += n - 1;
    }
    *o++ = 'e';
    if (e < 0) {
      *o++ = '-';
    } else if (l.plus_sign) {
      *o++ = '+';
    }
    // The sign is already written, so only the magnitude follows, at most three digits for a
    // double.
    o = std::to_chars(o, o + 8, e < 0 ? -e : e).ptr;
  }
  return static_cast<size_t>(o - out);
}

size_t write_word(const char* word, char* out) {
  const size_t n = std::strlen(word);
  std::memcpy(out, word, n);
  return n;
}

size_t write_non_finite_name(double v, char* out) {
  // NaN has to be tested first: it compares false with 0 and would come out as "inf".
  if (std::isnan(v)) return write_word("NaN", out);
  return write_word(v < 0 ? "-inf" : "inf", out);
}

// The narrow positional range bounds the length: 17 digits at exponent -5 take 24 characters with
// sign, "0." and four zeros, within kNumberTextMax.
constexpr Layout kModel{-5, 15, true, true};
constexpr Layout kShort{-5, 15, false, true};
constexpr Layout kDisplay32{-6, 12, true, true};

}  // namespace

size_t write_f64_model(double v, char* out) {
  if (!std::isfinite(v)) return write_word("null", out);
  return lay_out(shortest_digits(v), kModel, out);
}

size_t write_f64_short(double v, char* out) {
  if (!std::isfinite(v)) return write_non_finite_name(v, out);
  return lay_out(shortest_digits(v), kShort, out);
}

size_t write_f32_display(float v, char* out) {
  if (!std::isfinite(v)) return write_word("null", out);
  return lay_out(shortest_digits(v), kDisplay32, out);
}

std::string f64_model_text(double v) {
  char buf[kNumberTextMax];
  return std::string(buf, write_f64_model(v, buf));
}

std::string f64_short_text(double v) {
  char buf[kNumberTextMax];
  return std::string(buf, write_f64_short(v, buf));
}

std::string f32_display_text(float v) {
  char buf[kNumberTextMax];
  return std::string(buf, write_f32_display(v, buf));
}

std::string f64_plain_text(double v) {
  if (!std::isfinite(v)) {
    char buf[8];
    return std::string(buf, write_non_finite_name(v, buf));
  }
  // Positional for every exponent: up to 308 zeros before or after the digits.
  std::string out(340, '\0');
  const Digits g = shortest_digits(v);
  // These bounds cover every double exponent, so the exponent branch is never taken. -5e-324 needs
  // 327 characters: sign, "0.", 323 zeros and one digit.
  const size_t n = lay_out(g, Layout{-400, 400, false, false}, out.data());
  out.resize(n);
  return out;
}

size_t write_u64(uint64_t v, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kNumberTextMax, v).ptr - out);
}

size_t write_i64(int64_t v, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + kNumberTextMax, v).ptr - out);
}

std::string u64_text(uint64_t v) {
  char buf[kNumberTextMax];
  return std::string(buf, write_u64(v, buf));
}

std::string i64_text(int64_t v) {
  char buf[kNumberTextMax];
  return std::string(buf, write_i64(v, buf));
}

int64_t round_saturated(double value) {
  // NaN passes neither range test below, and converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  double r = std::round(value);  // halves away from zero
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// With 100 units, 12.346 becomes 1234.6, rounds to 1235 and reads back as 12.35.
double value_on_unit_grid(double value, double units) {
  return static_cast<double>(round_saturated(value * units)) / units;
}

}  // namespace qp
