// Number text: the decimal forms in which the outputs of this system write numbers. Each style
// has one named formatter; a writer picks the one its output requires. All float styles use
// the shortest digit string that reads back as the same value (std::to_chars).
//
//   style                   1.0    -0.0    250.0   1e-5      1e-6   1e16     1.5e-7   NaN
//   f64_model_text          1.0    -0.0    250.0   0.00001   1e-6   1e+16    1.5e-7   null
//   f64_short_text          1.0    -0.0    250.0   0.00001   1e-6   1e16     1.5e-7   NaN
//   f32_display_text        1.0    -0.0    250.0   0.00001   0.000001 1e+16  1.5e-7   null
//   f64_plain_text          1      -0      250     0.00001   0.000001 10000000000000000 0.00000015 NaN
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qp {

// Room for any integer text and for the model, short and display float styles.
inline constexpr size_t kNumberTextMax = 32;

// Model JSON floats (documents, parts, charts, path coordinates): positional when the decimal
// exponent of the first digit lies in -5..15, an integral value ends in ".0"; otherwise
// exponent notation with the sign always written ("1e+16", "1.5e-7"). Not finite: "null".
// Writes into `out` (at least kNumberTextMax bytes) and returns the length.
size_t write_f64_model(double v, char* out);
std::string f64_model_text(double v);

// The same layout with the exponent's sign written only when negative ("1e16", "1.5e-7"): the
// float notation of the byte-budget measure and of "floating point `{}`" in reader messages.
// Not finite: "NaN", "inf", "-inf".
size_t write_f64_short(double v, char* out);
std::string f64_short_text(double v);

// Display-list 32-bit floats: shortest digits that read back as the same float; positional
// for magnitudes in [1e-6, 1e13), an integral value ends in ".0"; otherwise exponent notation
// with the sign always written ("1e+13"). Not finite: "null".
size_t write_f32_display(float v, char* out);
std::string f32_display_text(float v);

// Numbers inside messages: shortest digits, never an exponent, no ".0" on integral values
// (5000, 0.5, 0.0000001); "NaN", "inf", "-inf" for the non-finite values.
std::string f64_plain_text(double v);

// Decimal integers.
size_t write_u64(uint64_t v, char* out);
size_t write_i64(int64_t v, char* out);
std::string u64_text(uint64_t v);
std::string i64_text(int64_t v);

// Numbers a file stores as integers of a unit (hundredths of a point, 100000ths of a fraction):
// `value` rounded half away from zero; values beyond the signed 64-bit range give its ends, NaN
// gives 0.
int64_t round_saturated(double value);
// The value a whole number of 1/`units` steps written for `value` reads back as:
// round_saturated(value * units) / units.
double value_on_unit_grid(double value, double units);

}  // namespace qp
