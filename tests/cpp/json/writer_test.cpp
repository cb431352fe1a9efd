#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/json.h"

namespace qp::json {
namespace {

std::string escaped(std::string_view s) {
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink);
  w.string(s);
  return out;
}

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string_view text;
    const char* json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/ \x7F caf\xC3\xA9 \xE2\x82\xAC", "\"/ \x7F caf\xC3\xA9 \xE2\x82\xAC\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.json) << c.json;
}

// Long strings are passed over a word at a time: a byte to escape is found at every place of
// every length, beside plain and non-ASCII bytes, and an ill-formed byte inside a whole word is
// still noted.
TEST(JsonWriter, EscapesAtEveryPlaceOfLongStrings) {
  auto one_by_one = [](std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
      const auto b = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (b == '\n') {
        out += "\\n";
      } else if (b < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  for (const std::string_view filler : {"abcdefgh", "\xC3\xA9\xC3\xA9\xE2\x82\xAC!"}) {
    for (size_t length = 1; length <= 24; ++length) {
      for (size_t at = 0; at < length; ++at) {
        for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
          std::string text;
          for (size_t k = 0; k < length; ++k) text += filler[k % filler.size()];
          text[at] = special;
          EXPECT_EQ(escaped(text), one_by_one(text)) << length << " " << at;
        }
      }
    }
  }
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink);
  w.string("0123456789abcdef");
  w.string("01234567\xFF" "9abcdef");
  EXPECT_EQ(w.audit().malformedStrings, 1u);
}

TEST(JsonWriter, WritesNumbersInTheChosenNotation) {
  std::string out;
  StringSink sink{&out};
  JsonWriter<StringSink> w(sink);
  const double values[] = {1.0, -0.0, 250.0, 0.00001, 1e-6, 1e16, 1.5e-7, NAN, -INFINITY};
  for (double v : values) {
    w.optional_f64(v);
    w.raw(' ');
  }
  EXPECT_EQ(out, "1.0 -0.0 250.0 0.00001 1e-6 1e+16 1.5e-7 null null ");

  out.clear();
  JsonWriter<StringSink> short_exp(sink, NonFinite::Null, &write_f64_short);
  short_exp.f64(1e16);
  short_exp.raw(' ');
  short_exp.u64(4294967295u);
  short_exp.raw(' ');
  short_exp.i64(-9223372036854775807 - 1);
  EXPECT_EQ(out, "1e16 4294967295 -9223372036854775808");
}

// What the writer notes of its own text is exactly what a reader may refuse there: the
// deepest nesting (brackets inside strings do not count), a non-finite f32 (written as null),
// and a string that is not UTF-8; a non-finite optional f64 goes out as null and reads back.
TEST(JsonWriter, AuditsWhatAReaderMayRefuse) {
  auto audit_of = [](auto&& write) {
    std::string out;
    StringSink sink{&out};
    JsonWriter<StringSink> w(sink, NonFinite::Refuse);
    write(w);
    return w.audit();
  };
  auto plain = audit_of([](auto& w) {
    w.raw('[');
    w.string("[[{ caf\xC3\xA9");
    w.raw(',');
    w.raw("{\"a\":[]}");
    w.raw(',');
    w.optional_f64(NAN);
    w.raw(']');
  });
  EXPECT_EQ(plain.maxDepth, 3u);
  EXPECT_EQ(plain.nullF32, 0u);
  EXPECT_EQ(plain.malformedStrings, 0u);
  EXPECT_TRUE(plain.reads_back(kNestingLimit));
  EXPECT_FALSE(plain.reads_back(3));

  auto deep = audit_of([](auto& w) {
    for (int i = 0; i < 128; ++i) w.raw(i % 2 ? '{' : '[');
  });
  EXPECT_EQ(deep.maxDepth, 128u);
  EXPECT_FALSE(deep.reads_back(kNestingLimit));
  EXPECT_FALSE(parse_json(std::string(64, '[') + std::string(64, '{')).ok());

  auto floats = audit_of([](auto& w) {
    w.f32(1.5f);
    w.f32(INFINITY);
    w.f32(NAN);
  });
  EXPECT_EQ(floats.nullF32, 2u);
  EXPECT_FALSE(floats.reads_back(kNestingLimit));

  auto strings = audit_of([](auto& w) {
    w.string("ok \xE2\x82\xAC");
    w.string("cut \xE2\x82");
    w.string("\xFF");
  });
  EXPECT_EQ(strings.malformedStrings, 2u);
  EXPECT_FALSE(strings.reads_back(kNestingLimit));
  EXPECT_FALSE(from_stored_json<std::string>(serialize_view(std::string("cut \xE2\x82"))).ok());
}

// A writer over a string sink taken as an AnySink gathers its text in a buffer of its own and
// hands it over in bulk. What reaches the string is what a plain StringSink writer makes of
// the same writes: the same text, cut into the same blocks, with deferred texts at the same
// offsets, whether a write fits the buffer, fills it exactly, passes it, or would take the
// block past its end; and a counting writer over it counts that many bytes.
TEST(JsonWriter, WritesThroughAnySinkAsStraightIntoTheString) {
  const std::string tail(300, 't');
  auto write_all = [&](auto& w, size_t first_run, size_t long_run) {
    int marker = 0;
    for (int round = 0; round < 3; ++round) {
      w.raw('[');
      w.raw(std::string(first_run, 'a'));
      for (int k = 0; k < 900; ++k) {
        w.key_text(k % 2 ? std::string_view(",\"k\":") : std::string_view("\"key\":"));
        w.u64(static_cast<uint64_t>(k) * 7919u);
        w.raw(',');
        w.string(k % 50 == 0 ? std::string_view("q\"\n\x01") : std::string_view(tail).substr(0, k % 40));
      }
      if constexpr (requires { w.sink().defer(&marker); }) w.sink().defer(&marker);
      w.raw(std::string(long_run, 'b'));
      w.raw("");
      w.raw(']');
    }
  };
  auto pieces_of = [](const TextBlocks& blocks, const std::string& last) {
    std::vector<std::string> all = blocks.full;
    all.push_back(last);
    return all;
  };
  struct Case {
    size_t first_run, long_run;
  } cases[] = {{0, 0}, {1, 2047}, {2047, 2048}, {2048, 4097}, {5, TextBlocks::kBytes - 3},
               {TextBlocks::kBytes + 1, 1}};
  for (const Case& c : cases) {
    for (bool in_blocks : {false, true}) {
      std::string plain_last;
      std::vector<DeferredText> plain_deferred;
      TextBlocks plain_blocks;
      StringSink plain_sink{&plain_last, &plain_deferred, in_blocks ? &plain_blocks : nullptr};
      JsonWriter<StringSink> plain(plain_sink);
      write_all(plain, c.first_run, c.long_run);

      std::string any_last;
      std::vector<DeferredText> any_deferred;
      TextBlocks any_blocks;
      StringSink any_sink{&any_last, &any_deferred, in_blocks ? &any_blocks : nullptr};
      JsonWriter<StringSink> outer(any_sink);
      write_through_any(outer, [&](JsonWriter<AnySink>& w) { write_all(w, c.first_run, c.long_run); });

      const std::string label = std::to_string(c.first_run) + "/" + std::to_string(c.long_run) +
                                (in_blocks ? " in blocks" : "");
      EXPECT_EQ(pieces_of(any_blocks, any_last), pieces_of(plain_blocks, plain_last)) << label;
      EXPECT_EQ(any_blocks.fullBytes, plain_blocks.fullBytes) << label;
      ASSERT_EQ(any_deferred.size(), 3u) << label;
      ASSERT_EQ(any_deferred.size(), plain_deferred.size()) << label;
      for (size_t k = 0; k < any_deferred.size(); ++k) {
        EXPECT_EQ(any_deferred[k].offset, plain_deferred[k].offset) << label << " #" << k;
      }
      EXPECT_EQ(outer.audit().maxDepth, plain.audit().maxDepth) << label;
      if (in_blocks && c.first_run + c.long_run >= TextBlocks::kBytes) {
        EXPECT_GT(plain_blocks.full.size(), 0u) << label;
      }

      CountingSink counting;
      JsonWriter<CountingSink> counter(counting);
      write_through_any(counter, [&](JsonWriter<AnySink>& w) { write_all(w, c.first_run, c.long_run); });
      EXPECT_EQ(counting.count, plain_blocks.fullBytes + plain_last.size()) << label;
    }
  }
}

// A string without a byte to escape goes out with its quotes in one piece through an AnySink;
// one with such a byte anywhere goes the byte-by-byte way. Both give the text, the audit and,
// against a byte budget of every size, the bytes taken that a writer straight into the sink
// gives: an opening quote, the text, a closing quote.
TEST(JsonWriter, WritesStringsThroughAnySinkAsStraightIntoTheSink) {
  std::vector<std::string> texts;
  for (const std::string_view filler : {"abcdefgh", "\xC3\xA9\xC3\xA9\xE2\x82\xAC!", "ab\xFF" "cdefg"}) {
    for (size_t length = 0; length <= 20; ++length) {
      std::string text;
      for (size_t k = 0; k < length; ++k) text += filler[k % filler.size()];
      texts.push_back(text);
      for (const size_t at : {size_t{0}, length / 2, length - 1}) {
        if (at >= length) continue;
        std::string with = text;
        with[at] = at % 2 ? '"' : '\x1f';
        texts.push_back(with);
      }
    }
  }
  for (const std::string& text : texts) {
    std::string straight_text;
    StringSink straight_sink{&straight_text};
    JsonWriter<StringSink> straight(straight_sink);
    straight.string(text);
    std::string any_text;
    StringSink any_sink{&any_text};
    JsonWriter<StringSink> outer(any_sink);
    write_through_any(outer, [&](JsonWriter<AnySink>& w) { w.string(text); });
    EXPECT_EQ(any_text, straight_text) << text;
    EXPECT_EQ(outer.audit().malformedStrings, straight.audit().malformedStrings) << text;

    for (size_t bytes = 0; bytes <= straight_text.size(); ++bytes) {
      BudgetWriter straight_budget(bytes);
      BudgetSink straight_budget_sink{&straight_budget};
      JsonWriter<BudgetSink> straight_measure(straight_budget_sink);
      straight_measure.string(text);
      BudgetWriter any_budget(bytes);
      BudgetSink any_budget_sink{&any_budget};
      JsonWriter<BudgetSink> any_measure(any_budget_sink);
      write_through_any(any_measure, [&](JsonWriter<AnySink>& w) { w.string(text); });
      EXPECT_EQ(straight_measure.ok(), bytes == straight_text.size()) << text << " " << bytes;
      EXPECT_EQ(any_measure.ok(), straight_measure.ok()) << text << " " << bytes;
      EXPECT_EQ(any_budget.remaining, straight_budget.remaining) << text << " " << bytes;
    }
  }
}

TEST(BudgetWriter, CountsWritesAgainstTheBudget) {
  BudgetWriter b(10);
  EXPECT_TRUE(b.write_all(4).ok());
  EXPECT_TRUE(b.write_all(6).ok());
  EXPECT_EQ(b.remaining, 0u);
  auto refused = b.write_all(1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "over budget");
  EXPECT_EQ(refused.error().kind, IoError::Kind::OutOfMemory);
  EXPECT_EQ(b.remaining, 0u);
  EXPECT_TRUE(b.write_all(0).ok());

  BudgetWriter whole(5);
  EXPECT_FALSE(whole.write_all(6).ok());
  EXPECT_EQ(whole.remaining, 5u);  // a refused write takes nothing
  EXPECT_TRUE(whole.flush().ok());
}

TEST(BudgetWriter, MeasuresExactFitAndOneByteShort) {
  const std::vector<std::string> value = {"a\x01", "\"q\"", "caf\xC3\xA9"};
  const std::string text = serialize_view(value);
  ASSERT_EQ(text, "[\"a\\u0001\",\"\\\"q\\\"\",\"caf\xC3\xA9\"]");
  BudgetWriter exact(text.size());
  ASSERT_TRUE(serialize_budget(value, exact).ok());
  EXPECT_EQ(exact.remaining, 0u);
  BudgetWriter roomy(text.size() + 5);
  ASSERT_TRUE(serialize_budget(value, roomy).ok());
  EXPECT_EQ(roomy.remaining, 5u);
  BudgetWriter short_by_one(text.size() - 1);
  auto r = serialize_budget(value, short_by_one);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, JsonWriteError::Kind::OverBudget);
  EXPECT_EQ(r.error().message, "over budget");
  EXPECT_EQ(compact_length(value), text.size());
}

TEST(BudgetWriter, StopsAtTheFirstRefusedWrite) {
  // A long list measured against a small budget fails without walking the rest.
  const std::vector<int64_t> big(100000, -1234567);
  BudgetWriter b(64);
  EXPECT_FALSE(serialize_budget(big, b).ok());
  EXPECT_LE(b.remaining, 64u);
}

}  // namespace
}  // namespace qp::json
