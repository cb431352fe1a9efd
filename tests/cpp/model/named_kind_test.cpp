// Kinds kept as text: every name maps to its own kind and back, and any other text (a case
// variant, an empty text, a name of another kind) is the other kind and keeps its text.
#include <gtest/gtest.h>

#include <string>

#include "model/fill.h"
#include "model/geometry.h"

namespace qp::model {
namespace {

// Each name of E reads as the kind of its position and gives the name back; each of `others`
// reads as E's other kind and keeps its text.
template <class E>
void expect_names_and_others(std::initializer_list<const char*> others) {
  const auto& names = KindNames<E>::names;
  for (size_t k = 0; k < names.size(); ++k) {
    const NamedKind<E> kind = NamedKind<E>::from_text(std::string(names[k]));
    EXPECT_EQ(kind.kind(), static_cast<E>(k)) << names[k];
    EXPECT_EQ(kind, NamedKind<E>(static_cast<E>(k))) << names[k];
    EXPECT_EQ(kind.text(), names[k]);
    EXPECT_EQ(NamedKind<E>::name(static_cast<E>(k)), names[k]);
  }
  for (const char* text : others) {
    const NamedKind<E> kind = NamedKind<E>::from_text(text);
    EXPECT_EQ(kind.kind(), KindNames<E>::other) << text;
    EXPECT_EQ(kind.text(), text);
    EXPECT_NE(kind, NamedKind<E>::from_text("x" + std::string(text))) << text;
  }
  EXPECT_EQ(NamedKind<E>::name(KindNames<E>::other), "");
  // A default kind is the empty text, as a default text member was.
  EXPECT_EQ(NamedKind<E>(), NamedKind<E>::from_text(""));
}

TEST(NamedKind, NamesAndOtherTexts) {
  expect_names_and_others<FillType>({"pattern", "Solid", "", "linear", " none"});
  expect_names_and_others<GradientType>({"Linear", "conic", "", "solid"});
  expect_names_and_others<GeometryKind>({"rect", "roundRect", "Custom", "", "notAShape"});
  EXPECT_EQ(ShapeGeometry::from_text("custom"), GeometryKind::Custom);
  EXPECT_EQ(ShapeGeometry::from_text("group"), GeometryKind::Group);
  EXPECT_EQ(ShapeGeometry::kind_of("ellipse"), GeometryKind::Preset);
}

}  // namespace
}  // namespace qp::model
