// Helpers for the model JSON tests: each writer family, each reader family, and the
// messages readers give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/json.h"

namespace qp::model::testing {

// The stored model text; a refusal fails the test.
template <class T>
std::string compact(const T& v) {
  std::string out;
  auto s = json::serialize_compact(v, out);
  EXPECT_TRUE(s.ok()) << s.error().message;
  return out;
}

// Every writer family gives `expected`: compact, view, counting, the budget writer at exactly
// that length (leaving 0) and one byte short ("over budget").
template <class T>
void expect_written(const T& v, std::string_view expected) {
  EXPECT_EQ(compact(v), expected);
  EXPECT_EQ(json::serialize_view(v), expected);
  EXPECT_EQ(json::compact_length(v), expected.size());
  json::BudgetWriter exact(expected.size());
  EXPECT_TRUE(json::serialize_budget(v, exact).ok());
  EXPECT_EQ(exact.remaining, 0u);
  if (!expected.empty()) {
    json::BudgetWriter short_one(expected.size() - 1);
    auto s = json::serialize_budget(v, short_one);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "over budget");
  }
}

// Reads a whole text (the text reader) and a buffered value of the same text (the content
// reader); both must succeed with the same value, which is returned.
template <class T>
T read_both(std::string_view text) {
  auto from_text = json::from_stored_json<T>(text);
  EXPECT_TRUE(from_text.ok()) << text << ": " << from_text.error().text();
  auto parsed = json::parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  if (!from_text.ok() || !parsed.ok()) return T{};
  auto from_content = json::deserialize_content<T>(parsed.value());
  EXPECT_TRUE(from_content.ok()) << text << ": " << from_content.error().text();
  if (!from_content.ok()) return T{};
  EXPECT_TRUE(from_text.value() == from_content.value()) << text;
  return std::move(from_text.value());
}

// The message of the text reader's error, without its position; "" when it reads.
template <class T>
std::string text_error(std::string_view text) {
  auto r = json::from_stored_json<T>(text);
  return r.ok() ? std::string() : r.error().message();
}

// The message of the content reader's error; "" when it reads.
template <class T>
std::string content_error(std::string_view text) {
  auto parsed = json::parse_json(text);
  if (!parsed.ok()) return "unparsed: " + parsed.error().text();
  auto r = json::deserialize_content<T>(parsed.value());
  return r.ok() ? std::string() : r.error().message();
}

// Both reader families refuse `text` with `message`.
template <class T>
void expect_refused(std::string_view text, std::string_view message) {
  EXPECT_EQ(text_error<T>(text), message) << "text reader: " << text;
  EXPECT_EQ(content_error<T>(text), message) << "content reader: " << text;
}

}  // namespace qp::model::testing
