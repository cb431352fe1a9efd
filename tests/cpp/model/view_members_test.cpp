/*
 * Pins the exact JSON text that the gradient and line-end view functions append to an object the
 * caller is already writing. Each call takes the writer and the caller's `first` flag, then writes
 * its key and value, or null when given a null pointer. Whole strings are compared, so member
 * order, commas and number format all count.
 */
#include "model/json/view_members.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qp::model {
namespace {

// Runs `write` inside an object that already holds "kind", so what it writes must begin with a
// comma. `first` goes in false and must stay false, or a later member would lose its comma.
template <class F>
std::string in_object(F&& write) {
  std::string out;
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink);
  w.raw('{');
  w.key("kind");
  w.string("x");
  bool first = false;
  write(w, first);
  EXPECT_FALSE(first);
  w.raw('}');
  return out;
}

TEST(ViewMembers, GradientMember) {
  ColorValue red;
  red.rgb = "FF0000";
  struct Case {
    std::optional<GradientFill> gradient;
    const char* text;
  };
  // An absent angle leaves its key out, while a NaN angle is written as null, since JSON has no
  // NaN. An empty stop list still gives [].
  const Case cases[] = {
      {GradientFill{GradientType::Linear, std::nullopt, {{0, red}}},
       R"({"kind":"x","gradient":{"type":"linear","stops":[{"position":0.0,"color":{"rgb":"FF0000"}}]}})"},
      {GradientFill{GradientType::Radial, 90.0, {}}, R"({"kind":"x","gradient":{"type":"radial","angle":90.0,"stops":[]}})"},
      {GradientFill{GradientType::Path, std::nan(""), {{1e-6, red}}},
       R"({"kind":"x","gradient":{"type":"path","angle":null,"stops":[{"position":1e-6,"color":{"rgb":"FF0000"}}]}})"},
      {std::nullopt, R"({"kind":"x","gradient":null})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in_object([&](auto& w, bool& first) {
                gradient_fill_serialize_compact_view(w, first, c.gradient ? &*c.gradient : nullptr);
              }),
              c.text);
  }
}

TEST(ViewMembers, LineEndMembers) {
  const LineEnd triangle{"triangle", std::nullopt, std::nullopt};
  const LineEnd arrow{"arrow", "sm", "lg"};
  EXPECT_EQ(in_object([&](auto& w, bool& first) {
              line_end_serialize_compact_view(w, first, "headEnd", &triangle);
              line_end_serialize_compact_view(w, first, "tailEnd", &arrow);
            }),
            R"({"kind":"x","headEnd":{"type":"triangle","width":null,"length":null},)"
            R"("tailEnd":{"type":"arrow","width":"sm","length":"lg"}})");
  EXPECT_EQ(in_object([&](auto& w, bool& first) { line_end_serialize_compact_view(w, first, "tailEnd", nullptr); }),
            R"({"kind":"x","tailEnd":null})");
  // As the object's first member there is no comma.
  std::string out;
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink);
  bool first = true;
  line_end_serialize_compact_view(w, first, "headEnd", nullptr);
  EXPECT_EQ(out, R"("headEnd":null)");
}

}  // namespace
}  // namespace qp::model
