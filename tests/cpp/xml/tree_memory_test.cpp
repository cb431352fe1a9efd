// The tree's block storage: blocks cut from an arena outlive it and go in any order, on any
// thread; parsed trees built in it can be taken apart, edited, copied and torn down freely. The
// sanitizer build runs these with the blocks' bytes poisoned once let go, so a block or chunk
// freed too early or never shows there.
#include "xml/tree_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parse/xml_fragment.h"
#include "xml/reader.h"
#include "xml/tree.h"

namespace qp::xml {
namespace {

struct TestBlock {
  unsigned char* bytes;
  std::size_t size;
  unsigned char fill;
};

TestBlock memory_make_block(std::size_t size, unsigned char fill) {
  auto* p = static_cast<unsigned char*>(xml_tree_allocate(size));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
  std::memset(p, fill, size);
  return {p, size, fill};
}

void memory_expect_intact(const TestBlock& b) {
  for (std::size_t i = 0; i < b.size; ++i) {
    if (b.bytes[i] != b.fill) {
      ADD_FAILURE() << "block of " << b.size << " bytes changed at " << i;
      return;
    }
  }
}

// A part of `shapes` shapes, each with attributes long and short and a text run.
std::string memory_shapes_part(int shapes) {
  std::string xml = "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">";
  for (int i = 0; i < shapes; ++i) {
    const std::string n = std::to_string(i);
    xml += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n + "\" name=\"A rather long shape name " + n +
           "\"/></p:nvSpPr><p:txBody><a:p><a:r><a:t>text " + n + "</a:t></a:r></a:p></p:txBody></p:sp>";
  }
  return xml + "</p:spTree>";
}

TEST(XmlTreeMemory, BlocksOutliveTheirArenaAndGoInAnyOrder) {
  // Sizes from empty to past a whole chunk, so that blocks come from the first chunk, from later
  // ones and from the heap; some go while the arena still cuts, the rest after it has gone.
  const std::size_t sizes[] = {0, 1, 7, 8, 24, 48, 100, 1000, 5000, 20000, 70000, 300000};
  std::vector<TestBlock> kept;
  std::vector<TestBlock> outside;
  {
    XmlTreeArena arena(600);
    XmlTreeArenaScope scope(arena);
    std::vector<TestBlock> early;
    unsigned char fill = 1;
    for (int round = 0; round < 40; ++round) {
      for (std::size_t size : sizes) {
        TestBlock b = memory_make_block(size, fill++);
        (round % 2 == 0 ? early : kept).push_back(b);
      }
    }
    for (const TestBlock& b : early) {
      memory_expect_intact(b);
      xml_tree_free(b.bytes, b.size);
    }
    {
      // A scope within the scope, and what is allocated after it ends comes from the outer arena.
      XmlTreeArena inner(64);
      XmlTreeArenaScope inner_scope(inner);
      kept.push_back(memory_make_block(40, 0xAA));
    }
    kept.push_back(memory_make_block(40, 0xBB));
  }
  // Outside every scope blocks come from the heap, and go the same way.
  outside.push_back(memory_make_block(32, 0xCC));
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    memory_expect_intact(*it);
    xml_tree_free(it->bytes, it->size);
  }
  memory_expect_intact(outside.front());
  xml_tree_free(outside.front().bytes, outside.front().size);
  xml_tree_free(nullptr, 0);
}

TEST(XmlTreeMemory, ParsedSubtreesLiveOnEditedAndCopiedAfterTheirTreeGoes) {
  const std::string xml = memory_shapes_part(400);
  XmlElement root = parse::testing::fragment(xml);
  const std::string written = root.to_bytes();

  // Take one shape out, keep a copy of another and a pointer-free view of a third's text.
  XmlElement taken = std::move(*root.children[10].element());
  const XmlElement copy = *root.children[20].element();
  const std::string text_30 = root.children[30].element()->text();
  const std::string taken_before = taken.to_bytes();
  root = XmlElement();

  EXPECT_EQ(taken.to_bytes(), taken_before);
  EXPECT_EQ(copy.child("nvSpPr").child("cNvPr").attribute("name"), "A rather long shape name 20");
  EXPECT_EQ(text_30, "text 30");

  // Edits grow lists and attribute blocks beyond what the parse gave them.
  XmlElement& pr = *taken.first_child_mut("nvSpPr")->first_child_mut("cNvPr");
  pr.set_attribute("descr", "a description longer than fifteen bytes");
  pr.remove_attribute("id");
  for (int i = 0; i < 50; ++i) taken.children.emplace_back(XmlElement("p:extra").with_text("more"));
  taken.children.erase(taken.children.begin());
  EXPECT_EQ(taken.children.size(), 51u);
  EXPECT_EQ(taken.children.front().element()->local_name(), "txBody");
  EXPECT_EQ(taken.children.back().element()->text(), "more");

  // The tree read again writes what it wrote before.
  EXPECT_EQ(parse::testing::fragment(xml).to_bytes(), written);
}

TEST(XmlTreeMemory, PartsOfOneTreeGoOnSeveralThreadsAtOnce) {
  // The shapes of one parsed tree share its chunks; two threads tear down half of them each while
  // this one lets the root's list go.
  const std::string xml = memory_shapes_part(600);
  for (int round = 0; round < 4; ++round) {
    XmlElement root = parse::testing::fragment(xml);
    std::vector<std::vector<XmlElement>> halves(2);
    for (std::size_t i = 0; i < root.children.size(); ++i) {
      halves[i % 2].push_back(std::move(*root.children[i].element()));
    }
    std::vector<std::thread> threads;
    for (std::vector<XmlElement>& half : halves) {
      threads.emplace_back([&half] {
        std::string texts;
        for (const XmlElement& shape : half) texts += shape.text();
        EXPECT_EQ(texts.substr(0, 5), "text ");
        half.clear();
      });
    }
    root = XmlElement();
    for (std::thread& t : threads) t.join();
  }
  // A tree parsed on another thread is torn down on this one.
  XmlElement from_worker;
  std::thread([&xml, &from_worker] { from_worker = parse::testing::fragment(xml); }).join();
  EXPECT_EQ(from_worker.children.size(), 600u);
  EXPECT_EQ(from_worker.children[599].element()->text(), "text 599");
  from_worker = XmlElement();
}

TEST(XmlTreeMemory, AFailedParseLeavesNothingBehind) {
  // The reader fails deep inside a large part, with open elements and finished children waiting;
  // all of it goes with the failure (the leak checker of the sanitizer build watches).
  std::string xml = memory_shapes_part(300);
  xml.resize(xml.size() - std::string_view("</p:sp></p:spTree>").size());
  xml += "<a:bad attr='1' attr='2'/></p:sp></p:spTree>";
  ParseLimits limits;
  ParseBudget budget(limits);
  auto r = xml_parse_part(xml, "t.xml", budget);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("duplicate attribute"), std::string::npos);
}

}  // namespace
}  // namespace qp::xml
