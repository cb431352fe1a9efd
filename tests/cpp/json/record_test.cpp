/*
 * Pins down how structs described by a field list travel to JSON text and back, in object and
 * positional array form, down to the wording of errors. Reading takes two paths, straight from
 * text through from_stored_json and from a parsed value through deserialize_content; the second
 * reports no positions. Writing is compared with literal text, then read back and compared with
 * the original value. The counting and budget writers must agree with that text byte for byte. In
 * the error tables "ok" stands for a successful read.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "example_types.h"
#include "json/json.h"
#include "json_test_util.h"

namespace qp::json {
namespace {

using test::Align;
using test::Part;
using test::Stop;

// Sets the two members an object must hold and leaves the rest at their defaults, so the result
// equals a part read from an object with just these keys.
Part make_part(std::string path, std::string kind) {
  Part p;
  p.path = std::move(path);
  p.kind = std::move(kind);
  return p;
}

using test::read_error;

TEST(Record, ReadsObjectsWithKeysInAnyOrderAndDefaults) {
  // The unknown member nests arrays and an object, so skipping it has to consume the whole value
  // for path to be found after it. A missing theme reads as absent without an error.
  auto r = from_stored_json<Part>(
      R"({"kind":"k","unknown":{"deep":[1,[2,{"x":null}]]},"path":"a","align":"right"})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->path, "a");
  EXPECT_EQ(r->kind, "k");
  EXPECT_FALSE(r->theme.has_value());
  EXPECT_EQ(r->count, 7u);  // the stated default, not zero
  EXPECT_FALSE(r->hidden);
  EXPECT_TRUE(r->stops.empty());
  EXPECT_EQ(r->align, Align::Right);

  // Whitespace anywhere between tokens.
  auto spaced = from_stored_json<Part>(" {\n\t\"path\" : \"a\" ,\r\n \"kind\":\"k\" } \n");
  ASSERT_TRUE(spaced.ok()) << spaced.error().text();
  EXPECT_EQ(*spaced, make_part("a", "k"));
}

TEST(Record, ReadsThePositionalForm) {
  // Elements match members by place alone: path, theme, count, hidden, stops, kind, scale, align,
  // offset. Reordering the field list of Part would change what stored arrays mean.
  auto r = from_stored_json<Part>(R"(["a",null,3,true,[[0.5,"FF0000"]],"k",2,"center",-4])");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->count, 3u);
  EXPECT_TRUE(r->hidden);
  ASSERT_EQ(r->stops.size(), 1u);
  EXPECT_EQ(r->stops[0], (Stop{0.5, "FF0000"}));
  EXPECT_EQ(r->scale, 2.0);  // an integer for a float member
  EXPECT_EQ(r->offset, -4);

  // The array may end after the last member without a default.
  auto shorter = from_stored_json<Part>(R"(["a","t",1,false,[],"k",null])");
  ASSERT_TRUE(shorter.ok()) << shorter.error().text();
  EXPECT_EQ(shorter->align, Align::Left);
}

// Messages are compared in full, so a change in when an error is raised shows up as another
// column. A missing member is noticed at the closing brace, column 14 for {"theme":null}, and a
// repeated key at its own closing quote, column 18 for path. A second theme is a duplicate even
// though the first was null, so having seen a key is separate from holding a value.
TEST(Record, ReportsMalformedRecordsWithTheirPositions) {
  // In ["a",null] path and theme are read, count, hidden and stops are filled from defaults, and
  // kind at index 5 has none, hence length 5. ["a"] already fails at index 1: theme may be left
  // out of an object but not out of an array that ends early. A tenth element is refused where it
  // starts, at column 39.
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {R"({"theme":null})", "missing field `path` at line 1 column 14"},
      {R"({"path":"a"})", "missing field `kind` at line 1 column 12"},
      {R"({"path":"a","path":"a","kind":"k"})", "duplicate field `path` at line 1 column 18"},
      {R"({"theme":null,"theme":null})", "duplicate field `theme` at line 1 column 21"},
      // An array ending before a required member names that member's position; defaulted
      // members before it count although the array did not hold them.
      {R"(["a"])", "invalid length 1, expected struct Part with 9 elements at line 1 column 5"},
      {R"(["a",null])", "invalid length 5, expected struct Part with 9 elements at line 1 column 10"},
      {R"([])", "invalid length 0, expected struct Part with 9 elements at line 1 column 2"},
      {R"(["a",null,1,true,[],"k",null,"left",0,5])", "trailing characters at line 1 column 39"},
      {R"(["a",null,1,true,[],"k",null,"left",0,])", "trailing comma at line 1 column 39"},
      {R"({"path":null,"kind":"k"})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"path":"a","kind":"k","count":1.5})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 34"},
      {R"({"path":"a","kind":"k","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 41"},
      {R"({"path":"a","kind":"k","count":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 33"},
      {R"({"path":"a","kind":"k","count":1e20})",
       "invalid type: floating point `100000000000000000000.0`, expected u32 at line 1 column 35"},
      {R"({"path":"a","kind":"k","count":1.5e-7})",
       "invalid type: floating point `0.00000015`, expected u32 at line 1 column 37"},
      {R"({"path":"a","kind":"k","hidden":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 37"},
      {R"({"path":"a","kind":"k","stops":{}})", "invalid type: map, expected a sequence at line 1 column 32"},
      {R"({"path":"a","kind":"k","stops":[{"position":1}]})",
       "missing field `color` at line 1 column 46"},
      {R"({"path":"a","kind":"k","stops":[[1]]})",
       "invalid length 1, expected struct GradientStop with 2 elements at line 1 column 35"},
      {"5", "invalid type: integer `5`, expected struct Part at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Part at line 1 column 3"},
      {"null", "invalid type: null, expected struct Part at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"path":"a","kind":"k"} x)", "trailing characters at line 1 column 25"},
      {R"({"path":"a","kind":"k",})", "trailing comma at line 1 column 24"},
      {R"({"path":"a","kind":"k","x":[1,]})", "trailing comma at line 1 column 31"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Part>(c.text), c.error) << c.text;
}

// Part skips unknown members, while these types refuse them. The comparison is case-sensitive, and
// in {"MaxBytes":4096} the error sits at column 11, the closing quote of the key. A single known
// member is named bare, several follow "one of".
TEST(Record, ClosedRecordsRefuseUnknownMembersOnceTheNameIsRead) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {R"({})", "ok"},
      {R"({"maxBytes":4096})", "ok"},
      // Refused before the colon: the malformed rest is never reached.
      {R"({"MaxBytes":4096})", "unknown field `MaxBytes`, expected `maxBytes` at line 1 column 11"},
      {R"({"maxBytes":1, "x" ]])", "unknown field `x`, expected `maxBytes` at line 1 column 19"},
      {R"({"maxBytes":1,"maxBytes":2})", "duplicate field `maxBytes` at line 1 column 24"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<test::Limits>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<test::Span>(R"({"start":1,"note":2})"),
            "unknown field `note`, expected one of `start`, `end`, `label` at line 1 column 17");

  // Buffered objects are refused by the same rule, in the order their members arrived.
  auto content_error = [](std::string_view text) {
    // The parsed value keeps repeated members; merging them while parsing would hide the
    // duplicates expected below. The parse result is dereferenced without a check, so every text
    // passed in must be valid JSON.
    auto r = deserialize_content<test::Span>(*parse_json(text));
    return r.ok() ? std::string("ok") : r.error().text();
  };
  EXPECT_EQ(content_error(R"({"end":2,"start":1,"label":""})"), "ok");
  // Of two faults in one object the earlier is reported: x precedes the second start here, and the
  // next text swaps them.
  EXPECT_EQ(content_error(R"({"x":1,"start":1,"start":1})"),
            "unknown field `x`, expected one of `start`, `end`, `label`");
  EXPECT_EQ(content_error(R"({"start":1,"start":1,"x":1})"), "duplicate field `start`");
  EXPECT_EQ(content_error(R"({"start":1,"end":2})"), "missing field `label`");
}

TEST(Record, CountsSkippedValuesAgainstTheNestingLimit) {
  // The record is one level; the skipped value may use the other 126.
  const auto with_depth = [](int n) {
    return R"({"path":"a","kind":"k","x":)" + std::string(n, '[') + std::string(n, ']') + "}";
  };
  EXPECT_EQ(read_error<Part>(with_depth(126)), "ok");
  EXPECT_EQ(read_error<Part>(with_depth(127)), "recursion limit exceeded at line 1 column 154");
}

// Wording matches the text reader apart from the position and arrays that are too long: a buffered
// array knows its whole length, so ten elements give length 10 instead of trailing characters.
TEST(Record, ReadsBufferedValuesUnderTheSameRules) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {R"({"path":"a","kind":"k","extra":[]})", "ok"},
      {R"(["a",null,1,false,[],"k",null])", "ok"},
      {R"({"path":"a"})", "missing field `kind`"},
      {R"({"path":"a","path":"b","kind":"k"})", "duplicate field `path`"},
      {R"(["a"])", "invalid length 1, expected struct Part with 9 elements"},
      {R"(["a",null,1,false,[],"k",null,"left",0,"more"])",
       "invalid length 10, expected 9 elements in sequence"},
      {R"({"path":"a","kind":"k","count":-3})", "invalid value: integer `-3`, expected u32"},
      {R"(true)", "invalid type: boolean `true`, expected struct Part"},
  };
  for (const auto& c : cases) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    auto r = deserialize_content<Part>(*v);
    EXPECT_EQ(r.ok() ? "ok" : r.error().text(), c.error) << c.text;
  }
  auto one = deserialize_content<Stop>(*parse_json(R"([1,"c",2])"));
  EXPECT_EQ(one.error().text(), "invalid length 3, expected 2 elements in sequence");
}

// Leaving out is a rule of the single member. Count 7, align left and offset 0 are written
// although they equal their defaults, and an absent theme becomes null, while a false hidden,
// empty stops and an absent scale disappear.
TEST(Record, WritesMembersInOrderWithTheirRules) {
  Part p = make_part("a", "k");
  std::string out;
  ASSERT_TRUE(serialize_compact(p, out).ok());
  EXPECT_EQ(out, R"({"path":"a","theme":null,"count":7,"kind":"k","align":"left","offset":0})");

  p.theme = "t\"1";
  p.hidden = true;
  p.stops = {{0.0, "00FF00"}, {100000, "x"}};
  p.scale = 1e16;
  p.offset = -2;
  EXPECT_EQ(serialize_view(p),
            R"({"path":"a","theme":"t\"1","count":7,"hidden":true,)"
            R"("stops":[{"position":0.0,"color":"00FF00"},{"position":100000.0,"color":"x"}],)"
            R"("kind":"k","scale":1e+16,"align":"left","offset":-2})");
  auto back = from_stored_json<Part>(serialize_view(p));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, p);
}

// Members with absent values first, between others and last, one with a key longer than a
// word pair, for the writer's keys.
struct Sparse {
  std::optional<int64_t> first;
  std::optional<std::string> aMemberWithAVeryLongName;
  std::string name;
  std::optional<double> last;
  bool operator==(const Sparse&) const = default;
};

}  // namespace

// A specialization cannot be declared inside the unnamed namespace, which does not enclose the
// template, so that namespace is closed here and reopened below. It must also precede the first
// use that would instantiate it.
template <>
struct Record<Sparse> {
  static constexpr std::string_view name = "Sparse";
  // The order of this tuple is the order of members in the text. No entry states a default or a
  // rule for leaving the member out, so absent optionals appear as null in the expected texts.
  static constexpr auto fields = std::make_tuple(
      field("first", &Sparse::first), field("aMemberWithAVeryLongName", &Sparse::aMemberWithAVeryLongName),
      field("name", &Sparse::name), field("last", &Sparse::last));
};

namespace {

// A record's members are written with their keys made ready beforehand, an absent one with its
// null in the same piece. Written straight into a sink or through the buffer of an AnySink,
// the text is the same, and so is what a byte budget of every size takes and refuses: a key
// and its null are measured as two writes, the key first.
TEST(Record, WritesKeysAndNullsAlikeThroughEverySink) {
  struct Case {
    Sparse value;
    std::string_view text;
  } cases[] = {
      {Sparse{}, R"({"first":null,"aMemberWithAVeryLongName":null,"name":"","last":null})"},
      {Sparse{-5, "x\"y", "n", 0.5}, R"({"first":-5,"aMemberWithAVeryLongName":"x\"y","name":"n","last":0.5})"},
      {Sparse{7, std::nullopt, "caf\xC3\xA9", std::nullopt},
       "{\"first\":7,\"aMemberWithAVeryLongName\":null,\"name\":\"caf\xC3\xA9\",\"last\":null}"},
      {Sparse{std::nullopt, "long value of more than sixteen bytes", "", 1e16},
       R"({"first":null,"aMemberWithAVeryLongName":"long value of more than sixteen bytes","name":"","last":1e+16})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialize_view(c.value), c.text);
    std::string through_any;
    StringSink sink{&through_any};
    JsonWriter<StringSink> outer(sink);
    // Check the target only after this call has returned, because until then part of the text may
    // still sit in the buffer.
    write_through_any(outer, [&](JsonWriter<AnySink>& w) { JsonType<Sparse>::write(w, c.value); });
    EXPECT_EQ(through_any, c.text);
    auto back = from_stored_json<Sparse>(through_any);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, c.value);

    CountingSink counting;
    JsonWriter<CountingSink> counter(counting);
    write_through_any(counter, [&](JsonWriter<AnySink>& w) { JsonType<Sparse>::write(w, c.value); });
    EXPECT_EQ(counting.count, c.text.size());

    // Runs from an empty budget to one byte more than needed. Comparing what remains also shows
    // where each way stopped: with 10 bytes for the first case, {"first": takes 9 and the 4 of
    // null no longer fit, whereas key and null measured as one write would be refused together.
    for (size_t bytes = 0; bytes <= c.text.size() + 1; ++bytes) {
      BudgetWriter straight(bytes);
      auto direct = serialize_budget(c.value, straight);
      BudgetWriter buffered(bytes);
      BudgetSink budget_sink{&buffered};
      JsonWriter<BudgetSink> budget_outer(budget_sink);
      write_through_any(budget_outer, [&](JsonWriter<AnySink>& w) { JsonType<Sparse>::write(w, c.value); });
      EXPECT_EQ(direct.ok(), bytes >= c.text.size()) << c.text << " " << bytes;
      EXPECT_EQ(budget_outer.ok(), direct.ok()) << c.text << " " << bytes;
      EXPECT_EQ(buffered.remaining, straight.remaining) << c.text << " " << bytes;
    }
  }
}

TEST(Record, StoredWritersRefuseNonFiniteRequiredFloats) {
  const Stop nan_stop{std::nan(""), "c"};
  std::string out;
  auto stored = serialize_compact(nan_stop, out);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind, JsonWriteError::Kind::NonFinite);
  EXPECT_EQ(stored.error().message, "non-finite number in field `position` cannot be stored");
  // Output-only writers keep writing null; that null does not read back as a number.
  EXPECT_EQ(serialize_view(nan_stop), R"({"position":null,"color":"c"})");
  EXPECT_EQ(read_error<Stop>(serialize_view(nan_stop)),
            "invalid type: null, expected f64 at line 1 column 16");
  // An optional float reads back as absent, so null stays allowed there.
  Part p = make_part("a", "k");
  // A present but infinite scale is written as null, whereas an absent one is left out. It would
  // read back as absent, not as infinity, so only the piece of text is checked, not a round trip.
  p.scale = INFINITY;
  out.clear();
  ASSERT_TRUE(serialize_compact(p, out).ok());
  EXPECT_NE(out.find(R"("scale":null)"), std::string::npos);
}

TEST(Record, ValueWriterSortsKeys) {
  Part p = make_part("a", "k");
  p.theme = "t";
  EXPECT_EQ(serialize_value(p),
            R"({"align":"left","count":7,"kind":"k","offset":0,"path":"a","theme":"t"})");
  // Objects inside arrays are sorted too, and b comes before b2. The repeated a keeps its later
  // value 4, where a record would report a duplicate.
  auto v = parse_json(R"({"b":{"z":1,"a":[{"d":0,"c":1}]},"a":2,"b2":3,"a":4})");
  EXPECT_EQ(value_text(*v, true), R"({"a":4,"b":{"a":[{"c":1,"d":0}],"z":1},"b2":3})");
  // Keys already in order, one of them repeated: the last value still wins.
  EXPECT_EQ(value_text(*parse_json(R"({"a":1,"a":2,"b":3})"), true), R"({"a":2,"b":3})");
}

// Draws a part that must survive a round trip, so numbers are finite and each text piece is
// complete UTF-8. The pieces mix bytes that need an escape with bytes that do not, since both must
// be counted correctly.
Part random_part(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 9);
  auto text = [&] {
    static const char* pieces[] = {"a", "\"", "\\", "\x01", "\n", "caf\xC3\xA9", "/", "\x7F", "xyz", ""};
    std::string s;
    for (int k = pick(rng) % 4; k > 0; --k) s += pieces[pick(rng)];
    return s;
  };
  auto number = [&] {
    static const double values[] = {0.0, -0.0, 1.0, 250.0, 0.00001, 1e-6, 1e16, 1.5e-7, 0.1, -123.456};
    // The factor is 1 to 10. Which operand draws first is unspecified, so one seed may give
    // different parts under different compilers; no check may depend on a particular part.
    return values[pick(rng)] * (pick(rng) + 1);
  };
  Part p;
  p.path = text();
  if (pick(rng) < 5) p.theme = text();
  p.count = static_cast<uint32_t>(rng());
  p.hidden = pick(rng) < 5;
  for (int k = pick(rng) % 3; k > 0; --k) p.stops.push_back({number(), text()});
  p.kind = text();
  if (pick(rng) < 5) p.scale = number();
  p.align = static_cast<Align>(pick(rng) % 3);
  // rng() yields 0 to 4294967295, so the offset lies between -1099511627776 and -1095216660481,
  // always too wide for 32 bits.
  p.offset = static_cast<int64_t>(rng()) - (int64_t{1} << 40);
  return p;
}

TEST(Record, CountingAndBudgetWritersAgreeWithTheCompactText) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 500; ++round) {
    const Part p = random_part(rng);
    std::string text;
    ASSERT_TRUE(serialize_compact(p, text).ok());
    ASSERT_EQ(compact_length(p), text.size()) << text;

    BudgetWriter exact(text.size());
    ASSERT_TRUE(serialize_budget(p, exact).ok()) << text;
    EXPECT_EQ(exact.remaining, 0u);
    // Together with the exact budget this marks the edge from both sides. The subtraction cannot
    // wrap, as the text holds at least its braces.
    BudgetWriter short_by_one(text.size() - 1);
    auto over = serialize_budget(p, short_by_one);
    ASSERT_FALSE(over.ok()) << text;
    EXPECT_EQ(over.error().message, "over budget");

    auto back = from_stored_json<Part>(text);
    ASSERT_TRUE(back.ok()) << text << " " << back.error().text();
    ASSERT_EQ(*back, p) << text;
  }
}

TEST(Record, LeavesOutMembersAtTheirDefaults) {
  using test::Cell;
  Cell all;
  all.span = 2;
  all.visible = false;
  all.label = "x";
  all.anchor = {1, "c"};
  all.weight = 0.5;
  auto with = [](auto change) {
    Cell c;
    change(c);
    return c;
  };
  struct Case {
    Cell value;
    std::string_view text;
  } cases[] = {
      {Cell{}, "{}"},
      {with([](Cell& c) { c.span = 0; }), R"({"span":0})"},
      {with([](Cell& c) { c.visible = false; }), R"({"visible":false})"},
      {with([](Cell& c) { c.label = "a"; }), R"({"label":"a"})"},
      {with([](Cell& c) { c.anchor.color = "c"; }), R"({"anchor":{"position":0.0,"color":"c"}})"},
      {with([](Cell& c) { c.weight = 0.0; }), R"({"weight":0.0})"},
      {all, R"({"span":2,"visible":false,"label":"x","anchor":{"position":1.0,"color":"c"},"weight":0.5})"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(serialize_compact(c.value, out).ok());
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(compact_length(c.value), c.text.size()) << c.text;
    BudgetWriter exact(c.text.size());
    EXPECT_TRUE(serialize_budget(c.value, exact).ok()) << c.text;
    BudgetWriter short_by_one(c.text.size() - 1);
    EXPECT_FALSE(serialize_budget(c.value, short_by_one).ok()) << c.text;
    // What was left out reads back as the default it was equal to.
    auto back = from_stored_json<Cell>(out);
    ASSERT_TRUE(back.ok()) << c.text << ": " << back.error().text();
    EXPECT_EQ(*back, c.value) << c.text;
  }
  // The stated defaults also fill a positional form that ends early.
  auto short_array = from_stored_json<Cell>("[3]");
  ASSERT_TRUE(short_array.ok()) << short_array.error().text();
  // The 3 goes to span, the first member. The array may stop there because every later member has
  // a stated default.
  EXPECT_EQ(*short_array, with([](Cell& c) { c.span = 3; }));
}

}  // namespace
}  // namespace qp::json
