// The compact pieces of the element tree: shared names (and their bound), attribute values and
// attribute lists.
#include "xml/name.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "xml/tree.h"
#include "xml/value.h"

namespace qp::xml {
namespace {

TEST(XmlName, EqualTextsShareOneEntryAndKnowTheirLocalName) {
  struct Case {
    const char* text;
    const char* local;
  };
  const Case cases[] = {{"p:sp", "sp"}, {"a:ext:uri", "uri"}, {"p", "p"}, {":x", "x"}, {"a:", ""}};
  for (const Case& c : cases) {
    XmlName a(c.text);
    XmlName b(std::string(c.text));
    EXPECT_TRUE(a.shared()) << c.text;
    EXPECT_EQ(a.data(), b.data()) << c.text;  // one entry for one text
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.local_name(), c.local) << c.text;
    EXPECT_EQ(xml_local_name(a), c.local) << c.text;
  }
  XmlName none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, "");
  EXPECT_EQ(XmlName(""), none);
  EXPECT_STREQ(none.c_str(), "");
  EXPECT_EQ(none.local_name(), "");
}

TEST(XmlName, ComparesAndConvertsLikeAString) {
  XmlName n("r:id");
  const std::string s = "r:id";
  EXPECT_TRUE(n == "r:id");
  EXPECT_TRUE("r:id" == n);
  EXPECT_TRUE(n == s);
  EXPECT_TRUE(s == n);
  EXPECT_TRUE(n == std::string_view("r:id"));
  EXPECT_TRUE(n != "r:i");
  EXPECT_TRUE(n != XmlName("r:idx"));
  EXPECT_LT(XmlName("a"), XmlName("b"));
  EXPECT_LT(XmlName("ab"), "b");
  EXPECT_GT(XmlName("b"), std::string("ab"));
  EXPECT_TRUE(n.starts_with("r:"));
  EXPECT_TRUE(n.ends_with(":id"));
  EXPECT_EQ(n.find(':'), 1u);
  EXPECT_EQ(n.substr(2), "id");
  EXPECT_EQ(n.compare(n.size() - 3, 3, ":id"), 0);
  std::string copied = n;
  EXPECT_EQ(copied, "r:id");
  EXPECT_EQ("<" + n + ">", "<r:id>");
}

// Names are hashed and compared a machine word at a time, with the tail read as overlapping
// words: a name that differs from another in any single byte, at any length, must stay its own.
TEST(XmlName, NamesDifferingInAnyOneByteStayApart) {
  XmlName::ThreadCache& cache = XmlName::thread_cache();
  for (std::size_t n = 1; n <= 24; ++n) {
    std::string base;
    for (std::size_t i = 0; i < n; ++i) base += static_cast<char>('a' + i % 26);
    const XmlName b(base, cache);
    for (std::size_t p = 0; p < n; ++p) {
      std::string other = base;
      other[p] = static_cast<char>(other[p] == 'z' ? 'y' : other[p] + 1);
      const XmlName o(other, cache);
      EXPECT_NE(o, b) << other;
      EXPECT_EQ(o.view(), other);
      EXPECT_EQ(b.view(), base);
      // Met again, either way in, the text finds its own entry.
      EXPECT_EQ(XmlName(other).data(), o.data()) << other;
      EXPECT_EQ(XmlName(base, cache).data(), b.data()) << base;
    }
  }
}

TEST(XmlName, LongNamesAreOwnedAndCopiesStayIndependent) {
  const std::string long_text(XmlName::kMaxSharedLength + 1, 'q');
  auto original = std::make_unique<XmlName>(long_text);
  EXPECT_FALSE(original->shared());
  XmlName copy = *original;
  EXPECT_NE(copy.data(), original->data());
  EXPECT_EQ(copy, *original);
  original.reset();
  EXPECT_EQ(copy, long_text);  // the copy outlives the name it came from
  XmlName moved = std::move(copy);
  EXPECT_EQ(moved, long_text);
  EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from name is empty
  moved = XmlName("p:sp");
  EXPECT_TRUE(moved.shared());
  // A shared and an owned name with equal text compare equal.
  const std::string at_bound(XmlName::kMaxSharedLength, 'q');
  XmlName shared(at_bound);
  EXPECT_TRUE(shared.shared());
  EXPECT_NE(shared, XmlName(long_text));
  EXPECT_EQ(XmlName(long_text), XmlName(long_text));
}

// Filling the table changes it for the whole process, so the check runs in a child process.
TEST(XmlNameDeathTest, TheTableStopsGrowingAtItsBound) {
  EXPECT_EXIT(
      {
        std::vector<XmlName> names;
        std::size_t owned = 0;
        for (std::size_t i = 0; i < XmlName::kMaxSharedNames + 100; ++i) {
          names.emplace_back("bound:" + std::to_string(i));
          if (!names.back().shared()) ++owned;
        }
        bool ok = owned >= 100 && owned < 100 + XmlName::kMaxSharedNames;
        // Names met before the table filled are still shared; new ones are owned but equal.
        ok = ok && XmlName("bound:0").shared() && XmlName("bound:0") == names[0];
        XmlName late("bound:late");
        ok = ok && !late.shared() && late == XmlName("bound:late");
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(XmlName, ThreadsInterningTheSameTextsGetTheSameEntries) {
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("t" + std::to_string(i % 7) + ":n" + std::to_string(i));
  std::vector<std::vector<const char*>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&texts, &out = seen[t]] {
      for (int round = 0; round < 20; ++round) {
        for (const std::string& s : texts) {
          XmlName n(s);
          if (round == 0) {
            out.push_back(n.data());
          } else if (n.data() != out[&s - texts.data()]) {
            out[&s - texts.data()] = nullptr;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    XmlName here(texts[i]);
    ASSERT_TRUE(here.shared());
    for (const auto& per_thread : seen) EXPECT_EQ(per_thread[i], here.data()) << texts[i];
  }
}

TEST(XmlValue, HoldsShortTextsInlineAndLongOnesOnTheHeap) {
  // Every inline length, whose bytes are copied in pieces that differ by length, and texts of
  // distinct bytes so that a byte out of place shows.
  std::vector<std::size_t> lengths(18);
  for (std::size_t n = 0; n < lengths.size(); ++n) lengths[n] = n;
  lengths.push_back(300);
  for (std::size_t n : lengths) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 58);
    XmlValue v(text);
    EXPECT_EQ(v, text) << n;
    EXPECT_EQ(v.size(), n);
    XmlValue copy = v;
    EXPECT_EQ(copy, text) << n;
    if (n > XmlValue::kInlineCapacity) {
      EXPECT_NE(copy.data(), v.data()) << n;
    }
    XmlValue moved = std::move(v);
    EXPECT_EQ(moved, text) << n;
    EXPECT_TRUE(v.empty()) << n;  // NOLINT: a moved-from value is empty
    moved = XmlValue("short");
    EXPECT_EQ(moved, "short");
  }
  XmlValue v("en-US");
  std::string as_string = v;
  EXPECT_EQ(as_string, "en-US");
  EXPECT_TRUE("en-US" == v);
  EXPECT_LT(XmlValue("a"), XmlValue("b"));
}

TEST(XmlAttributes, BehavesAsAVectorOfAttributes) {
  XmlAttributes list;
  EXPECT_EQ(list.capacity(), 0u);  // an empty list allocates nothing
  list.push_back({"b", "2"});
  list.insert(list.begin(), {"a", "1"});
  list.insert(list.end(), {"d", std::string(40, 'x')});
  list.insert(list.begin() + 2, {"c", "3"});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[2].name, "c");
  EXPECT_EQ(list.back().value, std::string(40, 'x'));
  XmlAttributes copy = list;
  list.erase(list.begin() + 1);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].name, "c");
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(copy[1], (XmlAttribute{"b", "2"}));
  EXPECT_NE(copy, list);
  list.shrink_to_fit();
  EXPECT_EQ(list.capacity(), 3u);
  list.clear();
  list.shrink_to_fit();
  EXPECT_EQ(list.capacity(), 0u);
  EXPECT_EQ(XmlAttributes({{"x", "1"}}), XmlAttributes({{"x", "1"}}));
}

// Every element of a parsed part costs one node; this bound keeps the tree of a large slide
// within a few bytes per byte of XML.
TEST(XmlTree, NodesStayCompact) {
  static_assert(sizeof(XmlAttribute) <= 24);
  static_assert(sizeof(XmlElement) <= 40);
  static_assert(sizeof(XmlNode) <= 48);
  SUCCEED();
}

}  // namespace
}  // namespace qp::xml
