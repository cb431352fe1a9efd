/*
 * Checks how a picture's blip element is turned into a relationship id, a full picture fill and
 * single image effects. The id choice comes first because a fill depends on it: no id means no
 * fill, whereas an id without a resolved target still gives one. The tables mix valid numbers with
 * signed, padded, oversized and non-numeric ones to pin down which are clamped, which are replaced
 * by a default and which are kept. Relationships are built by hand, so no package is needed.
 */
#include "parse/drawing/picture_fill_parse.h"

#include <gtest/gtest.h>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using model::BlipEffect;
using model::PictureCrop;
using model::PictureFill;
using model::PictureTile;
using model::Relationship;
using testing::fragment;

// A target of nullopt models a relationship that exists but could not be resolved, which is not
// the same as an id missing from the list.
Relationship fill_rel(const char* id, std::optional<std::string> target) {
  Relationship r;
  r.id = id;
  r.resolvedTarget = std::move(target);
  return r;
}

// The blip offers two images: rId2 directly and rId3 through the svgBlip in its second ext. The
// first ext has another URI and must be passed over to reach it.
constexpr const char* kSvgBlip =
    R"(<a:blip r:embed="rId2"><a:extLst>
         <a:ext uri="{28A0092B-C50C-407E-A947-70E740481C1C}"><a14:useLocalDpi val="0"/></a:ext>
         <a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}"><asvg:svgBlip r:embed="rId3"/></a:ext>
       </a:extLst></a:blip>)";

// The direct r:embed id is used if its relationship resolves, then the svgBlip id if that one
// does. When neither resolves, the direct id is still returned, so the caller keeps a reference to
// report.
TEST(PictureFillParse, ChoosesRelationship) {
  const std::vector<Relationship> both = {fill_rel("rId2", "ppt/media/image1.png"),
                                          fill_rel("rId3", "ppt/media/image2.svg")};
  const std::vector<Relationship> raster_dangling = {fill_rel("rId3", "ppt/media/image2.svg")};
  const std::vector<Relationship> raster_unresolved = {fill_rel("rId2", std::nullopt),
                                                       fill_rel("rId3", "ppt/media/image2.svg")};
  const std::vector<Relationship> neither = {fill_rel("rId9", "x")};
  // The first relationship with an id decides, even when a later one would resolve.
  const std::vector<Relationship> first_wins = {fill_rel("rId2", std::nullopt), fill_rel("rId2", "a.png"),
                                                fill_rel("rId3", "b.svg")};
  struct Case {
    const char* blip;
    // Rows point at the lists above instead of copying them, so those vectors must outlive the
    // loop.
    const std::vector<Relationship>* rels;
    // Without a direct id the svgBlip id is returned even though the list does not contain it. The
    // URI is compared without regard to case, an empty r:embed counts as absent, and r:link is
    // never a substitute.
    std::optional<std::string_view> expected;
  } cases[] = {
      {kSvgBlip, &both, "rId2"},
      {kSvgBlip, &raster_dangling, "rId3"},
      {kSvgBlip, &raster_unresolved, "rId3"},
      {kSvgBlip, &neither, "rId2"},
      {kSvgBlip, &first_wins, "rId3"},
      {R"(<a:blip><a:extLst><a:ext uri="{96dac541-7b7a-43d3-8b79-37d633b846f1}"><asvg:svgBlip r:embed="rId3"/></a:ext></a:extLst></a:blip>)",
       &neither, "rId3"},
      {R"(<a:blip><a:extLst><a:ext uri="{OTHER}"><asvg:svgBlip r:embed="rId4"/></a:ext></a:extLst></a:blip>)",
       &neither, std::nullopt},
      // An ext with the URI but no svgBlip is passed over.
      {R"(<a:blip><a:extLst><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}"/><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}"><asvg:svgBlip r:embed="rId5"/></a:ext></a:extLst></a:blip>)",
       &neither, "rId5"},
      {R"(<a:blip r:embed=""/>)", &both, std::nullopt},
      {R"(<a:blip x:embed="rId7"/>)", &neither, "rId7"},  // any prefix when r:embed is absent
      {R"(<a:blip r:link="rId8"/>)", &neither, std::nullopt},
  };
  for (const auto& c : cases) {
    auto blip = fragment(c.blip);
    EXPECT_EQ(drawing_blip_relationship_id(blip, *c.rels), c.expected) << c.blip;
  }
  auto blip = fragment(kSvgBlip);
  // An empty relationship list behaves like one where nothing resolves, so the direct id comes
  // back.
  EXPECT_EQ(drawing_blip_relationship_id(blip, {}), "rId2");
}

TEST(PictureFillParse, BlipFill) {
  const std::vector<Relationship> rels = {fill_rel("rId2", "ppt/media/image1.png"), fill_rel("rId4", std::nullopt)};
  // Crop and stretch values are ordered left, top, right, bottom, so l 10000 with r -5000 is
  // {10000, 0, -5000, 0}. "+7" is accepted, while "1.5" and 2147483648, one more than a signed
  // 32-bit integer holds, become 0. A fillRect counts only inside a:stretch.
  struct Case {
    const char* xml;
    // Tile scales are 100000ths: 50000 gives 0.5 and " 200000 " gives 2.0 despite its spaces. The
    // largest accepted value is 10000000, or 100.0. One more than that, zero, a negative number or
    // text gives 1.0.
    std::optional<PictureFill> expected;
  } cases[] = {
      {R"(<p:blipFill><a:blip r:embed="rId2"/><a:srcRect l="10000" r="-5000"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>)",
       PictureFill{"rId2", "ppt/media/image1.png", std::nullopt, {10000, 0, -5000, 0}, {}}},
      {R"(<a:blipFill><a:blip r:embed="rId4"/><a:srcRect l="1.5" t="+7" b="2147483648"/></a:blipFill>)",
       PictureFill{"rId4", std::nullopt, std::nullopt, {0, 7, 0, 0}, {}}},
      {R"(<a:blipFill><a:blip r:embed="rId9"/><a:stretch><a:fillRect l="1" t="2" r="3" b="-4"/></a:stretch></a:blipFill>)",
       PictureFill{"rId9", std::nullopt, std::nullopt, {}, {1, 2, 3, -4}}},
      {R"(<a:blipFill><a:blip r:embed="rId2"/><a:fillRect l="1"/></a:blipFill>)",
       PictureFill{"rId2", "ppt/media/image1.png", std::nullopt, {}, {}}},
      {R"(<a:blipFill><a:blip r:embed="rId2"/><a:tile sx="50000"/></a:blipFill>)",
       PictureFill{"rId2", "ppt/media/image1.png", PictureTile{0.5, 1.0}, {}, {}}},
      {R"(<a:blipFill><a:blip r:embed="rId2"/><a:tile sx="0" sy="-50000"/></a:blipFill>)",
       PictureFill{"rId2", "ppt/media/image1.png", PictureTile{1.0, 1.0}, {}, {}}},
      {R"(<a:blipFill><a:blip r:embed="rId2"/><a:tile sx=" 200000 " sy="10000001"/></a:blipFill>)",
       PictureFill{"rId2", "ppt/media/image1.png", PictureTile{2.0, 1.0}, {}, {}}},
      {R"(<a:blipFill><a:blip r:embed="rId2"/><a:tile sx="10000000" sy="abc"/></a:blipFill>)",
       PictureFill{"rId2", "ppt/media/image1.png", PictureTile{100.0, 1.0}, {}, {}}},
      {R"(<a:blipFill/>)", std::nullopt},
      {R"(<a:blipFill><a:blip r:embed=""/></a:blipFill>)", std::nullopt},
      {R"(<a:solidFill><a:blip r:embed="rId2"/></a:solidFill>)", std::nullopt},
  };
  // The root must be a blipFill under either prefix; a solidFill holding the same blip gives
  // nullopt.
  for (const auto& c : cases)
    EXPECT_EQ(drawing_parse_blip_fill(fragment(c.xml), rels), c.expected) << c.xml;
}

// Each effect element maps to one alternative of BlipEffect, and unsupported elements such as blur
// give nullopt.
TEST(PictureFillParse, BlipEffects) {
  using E = BlipEffect;
  model::ColorValue black, white;
  black.rgb = "000000";
  white.rgb = "FFFFFF";
  // Out-of-range input is handled per attribute. Alpha 150000 is clamped to 1.0 and contrast
  // -150000 to -1.0, but a biLevel threshold of -1 returns to the default 0.5. Unlike a tile
  // scale, an amt with a leading space is not trimmed and reads as the default 1.0.
  struct Case {
    const char* xml;
    // A duotone takes the first two colours it can read, so the bare hslClr and the unknown a:x
    // are skipped and the third colour is dropped. For useA, a missing value or "on" means true,
    // while "0" and "True" mean false.
    std::optional<BlipEffect> expected;
  } cases[] = {
      {R"(<a:alphaModFix amt="40000"/>)", E{E::Alpha{0.4}}},
      {R"(<a:alphaModFix amt="150000"/>)", E{E::Alpha{1.0}}},
      {R"(<a:alphaModFix/>)", E{E::Alpha{1.0}}},
      {R"(<a:alphaModFix amt=" 40000"/>)", E{E::Alpha{1.0}}},
      {R"(<a:alphaModFix amt="-0"/>)", E{E::Alpha{0.0}}},
      {R"(<a:biLevel/>)", E{E::BiLevel{0.5}}},
      {R"(<a:biLevel thresh="25000"/>)", E{E::BiLevel{0.25}}},
      {R"(<a:biLevel thresh="-1"/>)", E{E::BiLevel{0.5}}},
      {R"(<a:grayscl/>)", E{E::Grayscale{}}},
      {R"(<a:lum bright="70000" contrast="-150000"/>)", E{E::Luminance{0.7, -1.0}}},
      {R"(<a:lum bright="abc"/>)", E{E::Luminance{0, 0}}},
      {R"(<a:duotone><a:prstClr val="black"/></a:duotone>)", E{E::Duotone{black, std::nullopt}}},
      {R"(<a:duotone><a:hslClr/><a:prstClr val="black"/><a:x/><a:srgbClr val="FFFFFF"/><a:srgbClr val="111111"/></a:duotone>)",
       E{E::Duotone{black, white}}},
      {R"(<a:duotone/>)", E{E::Duotone{}}},
      {R"(<a:clrChange useA="0"><a:clrFrom><a:srgbClr val="FFFFFF"/></a:clrFrom><a:clrTo><a:prstClr val="black"/></a:clrTo></a:clrChange>)",
       E{E::ColorChange{white, black, false}}},
      {R"(<a:clrChange><a:clrTo><a:srgbClr val="000000"/></a:clrTo></a:clrChange>)",
       E{E::ColorChange{std::nullopt, black, true}}},
      {R"(<a:clrChange useA="on"/>)", E{E::ColorChange{std::nullopt, std::nullopt, true}}},
      {R"(<a:clrChange useA="True"/>)", E{E::ColorChange{std::nullopt, std::nullopt, false}}},
      {R"(<a:alphaMod/>)", std::nullopt},
      {R"(<a:blur rad="10"/>)", std::nullopt},
      {R"(<a:extLst/>)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(drawing_parse_blip_effect(fragment(c.xml)), c.expected) << c.xml;
}

}  // namespace
}  // namespace qp::parse
