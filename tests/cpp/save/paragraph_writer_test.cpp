/*
 * Checks how a saved paragraph becomes an a:p element, both when it updates a source paragraph and
 * when it is new. The first test runs a table: each case gives source XML, the paragraph to save
 * and the XML that must result. An update keeps what the model does not cover, such as bullet
 * colour, tabs and unknown attributes, and replaces the runs. New paragraphs have no source
 * element to start from, so everything in their output comes from the model and the prefixes
 * passed in.
 */
#include <gtest/gtest.h>

#include "save/paragraph_writer.h"
#include "save_fixture.h"

namespace qp::save {
namespace {

using model::Bullet;
using testing::canonical;
using testing::fragment;
using testing::markup;

SavedRun run(const char* text) { return SavedRun{{}, text}; }

// Builds a paragraph that stands for an edited source paragraph. properties_changed decides
// whether level, alignment and bullet are applied to pPr or the source's pPr is left as it was.
SavedParagraph edited(std::vector<SavedRun> runs, bool properties_changed = false) {
  SavedParagraph p;
  p.sourceIndex = 0;
  p.runs = std::move(runs);
  p.propertiesChanged = properties_changed;
  return p;
}

Bullet auto_number(const char* scheme, uint32_t start, bool restart) {
  return Bullet{Bullet::AutoNumber{scheme, start, restart}};
}

TEST(ParagraphWriteElement, SourceParagraphFixtures) {
  SavedParagraph text_only = edited({run("new")});
  text_only.level = 3;  // ignored: properties did not change
  text_only.alignment = "ctr";

  SavedParagraph level2 = edited({run("a")}, true);
  level2.level = 2;

  // Level and alignment stay at their defaults. Because the properties count as changed, this
  // means that lvl and algn are to be removed, not left alone.
  SavedParagraph level0 = edited({run("a")}, true);

  // startAt is written when the start differs from 1 or when a restart is asked for. Start 1
  // without restart omits it, start 1 with restart writes "1", and start 3 writes "3" even without
  // restart.
  SavedParagraph to_numbers = edited({run("a")}, true);
  to_numbers.bullet = auto_number("arabicPeriod", 1, false);
  SavedParagraph restart1 = edited({run("a")}, true);
  restart1.bullet = auto_number("alphaLcParenR", 1, true);
  SavedParagraph start3 = edited({run("a")}, true);
  start3.bullet = auto_number("romanUcPeriod", 3, false);
  // No bullet at all removes the source's bullet element, whereas Bullet::None writes an explicit
  // buNone. The two must stay distinct, since buNone also switches off a bullet inherited from the
  // layout or master.
  SavedParagraph no_bullet = edited({run("a")}, true);
  SavedParagraph none_bullet = edited({run("a")}, true);
  none_bullet.bullet = Bullet{Bullet::None{}};
  SavedParagraph char_bullet = edited({run("a")}, true);
  char_bullet.bullet = Bullet{Bullet::Character{"•"}};
  char_bullet.alignment = "just";

  // Child order in pPr is fixed by the schema, so a new bullet element goes before tabLst, or
  // before defRPr when there is no tabLst, and at the end when neither exists.
  struct Case {
    const char* name;
    const char* before;
    SavedParagraph paragraph;
    const char* after;
  } cases[] = {
      {"pPr untouched when only the text changed",
       R"(<a:p><a:pPr lvl="1" algn="r"><a:buChar char="-"/></a:pPr><a:r><a:t>old</a:t></a:r></a:p>)", text_only,
       R"(<a:p><a:pPr algn="r" lvl="1"><a:buChar char="-"/></a:pPr><a:r><a:t>new</a:t></a:r></a:p>)"},
      {"level 2 creates pPr first",
       R"(<a:p><a:r><a:t>a</a:t></a:r><a:endParaRPr lang="en"/></a:p>)", level2,
       R"(<a:p><a:pPr lvl="2"/><a:r><a:t>a</a:t></a:r><a:endParaRPr lang="en"/></a:p>)"},
      {"level 0 and no alignment remove lvl and algn, keep other attributes",
       R"(<a:p><a:pPr lvl="1" algn="ctr" marL="342900" indent="-342900"/><a:r><a:t>a</a:t></a:r></a:p>)", level0,
       R"(<a:p><a:pPr indent="-342900" marL="342900"/><a:r><a:t>a</a:t></a:r></a:p>)"},
      {"level 0 without pPr creates none", R"(<a:p><a:r><a:t>a</a:t></a:r></a:p>)", level0,
       R"(<a:p><a:r><a:t>a</a:t></a:r></a:p>)"},
      {"character to numbers before tabLst, font and colour stay",
       R"(<a:p><a:pPr><a:buClr><a:srgbClr val="FF0000"/></a:buClr><a:buFont typeface="Arial"/><a:buChar char="-"/>)"
       R"(<a:tabLst/><a:defRPr/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)",
       to_numbers,
       R"(<a:p><a:pPr><a:buClr><a:srgbClr val="FF0000"/></a:buClr><a:buFont typeface="Arial"/>)"
       R"(<a:buAutoNum type="arabicPeriod"/><a:tabLst/><a:defRPr/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)"},
      {"numbers before defRPr when there is no tabLst",
       R"(<a:p><a:pPr><a:buNone/><a:defRPr/><a:extLst/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)", restart1,
       R"(<a:p><a:pPr><a:buAutoNum startAt="1" type="alphaLcParenR"/><a:defRPr/><a:extLst/></a:pPr>)"
       R"(<a:r><a:t>a</a:t></a:r></a:p>)"},
      {"start 3 written", R"(<a:p><a:pPr/><a:r><a:t>a</a:t></a:r></a:p>)", start3,
       R"(<a:p><a:pPr><a:buAutoNum startAt="3" type="romanUcPeriod"/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)"},
      {"bullet gone, size and font stay",
       R"(<a:p><a:pPr><a:buSzPct val="50000"/><a:buFont typeface="W"/><a:buAutoNum type="arabicPlain"/></a:pPr>)"
       R"(<a:r><a:t>a</a:t></a:r></a:p>)",
       no_bullet,
       R"(<a:p><a:pPr><a:buSzPct val="50000"/><a:buFont typeface="W"/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)"},
      {"none bullet appended", R"(<a:p><a:pPr><a:buChar char="x"/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)",
       none_bullet, R"(<a:p><a:pPr><a:buNone/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)"},
      {"character bullet and alignment", R"(<a:p><a:r><a:t>a</a:t></a:r></a:p>)", char_bullet,
       R"(<a:p><a:pPr algn="just"><a:buChar char="•"/></a:pPr><a:r><a:t>a</a:t></a:r></a:p>)"},
      {"white space between runs goes, a non-run child moves in front, endParaRPr stays last",
       "<a:p x=\"1\" a=\"2\">\n  <a:r><a:t>a</a:t></a:r>\n  <a:extLst/> <a:r><a:t>b</a:t></a:r><a:endParaRPr/>text</a:p>",
       edited({run("a"), run("b")}),
       R"(<a:p a="2" x="1"><a:extLst/><a:r><a:t>a</a:t></a:r><a:r><a:t>b</a:t></a:r><a:endParaRPr/>text</a:p>)"},
  };
  for (const Case& c : cases) {
    xml::XmlElement out = paragraph_write_element(c.paragraph, fragment(c.before), nullptr, NamespacePrefixes{});
    EXPECT_EQ(markup(out), canonical(c.after)) << c.name;
  }
}

TEST(ParagraphWriteElement, NewParagraphs) {
  SavedParagraph plain;
  // A line feed inside a run does not survive as text: the run is split in two with a:br between
  // them.
  plain.runs = {run("one\ntwo")};
  EXPECT_EQ(markup(paragraph_write_element(plain, std::nullopt, nullptr, NamespacePrefixes{})),
            "<a:p><a:r><a:t>one</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p>");

  // With these prefixes the element names come out bare, which shows that the writer takes names
  // from its argument and does not assume "a".
  NamespacePrefixes bare{"", "", ""};
  EXPECT_EQ(markup(paragraph_write_element(plain, std::nullopt, nullptr, bare)),
            "<p><r><t>one</t></r><br/><r><t>two</t></r></p>");

  // propertiesChanged is left at its default, yet level, alignment and bullet are written, because
  // a new paragraph has no source pPr to preserve. Without runs, pPr is the only child.
  SavedParagraph formatted;
  formatted.level = 1;
  formatted.alignment = "ctr";
  formatted.bullet = Bullet{Bullet::Character{"*"}};
  EXPECT_EQ(markup(paragraph_write_element(formatted, std::nullopt, nullptr, NamespacePrefixes{})),
            R"(<a:p><a:pPr algn="ctr" lvl="1"><a:buChar char="*"/></a:pPr></a:p>)");
}

}  // namespace
}  // namespace qp::save
