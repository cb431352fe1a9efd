// A scene over the small test package with Liberation Sans registered, for the tests of text
// boxes and tables; skips when the font is not installed.
#pragma once

#include <gtest/gtest.h>

#include "../text/font_fixtures.h"
#include "render/scene_builder.h"
#include "scene_fixture.h"

namespace qp::render::testing {

class TextScene : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sans = text::testing::system_font(text::testing::kLiberationSans);
    if (!sans) GTEST_SKIP() << "Liberation Sans is not installed";
    ASSERT_TRUE(fonts.register_font("Liberation Sans", *sans, false, false).ok());
    package = small_package();
    scene.package = &package;
    scene.theme = package.themes[0].theme;
    scene.master = &package.masters[0];
    scene.engine.fonts = &fonts;
  }
  text::FontStore fonts{1};
  model::PptxPackage package;
  SceneBuilder scene;
};

}  // namespace qp::render::testing
