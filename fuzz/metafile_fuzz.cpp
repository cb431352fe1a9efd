// Fuzzes the metafile players (EMF and WMF) and the scene's drawing of their shapes. Whatever
// the bytes, a conversion is either refused or gives between 1 and 4096 shapes with lower-case
// colour texts; drawing them into a picture box, cropped and uncropped, never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_target.h"
#include "model/package.h"
#include "render/metafile/metafile.h"
#include "render/metafile/metafile_limits.h"
#include "render/picture.h"

namespace fuzz_metafile_fuzz {

namespace {

bool color_ok(const std::string& c) {
  if (c.size() != 7 || c[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i) {
    if (!((c[i] >= '0' && c[i] <= '9') || (c[i] >= 'a' && c[i] <= 'f'))) return false;
  }
  return true;
}

}  // namespace

QP_FUZZ_TARGET(metafile_fuzz) {
  const std::span<const uint8_t> bytes(data, size);
  const auto shapes = qp::render::metafile_to_shapes(bytes);
  if (shapes) {
    if (shapes->empty() || shapes->size() > qp::render::metafile::kMaxShapes) std::abort();
    for (const qp::render::MetafileShape& s : *shapes) {
      if (s.fill && !color_ok(*s.fill)) std::abort();
      if (s.stroke && !color_ok(s.stroke->color)) std::abort();
    }
  }
  if (!qp::render::looks_like_metafile(bytes)) return 0;
  qp::model::PptxPackage package;
  package.media.push_back(
      qp::model::MediaPart{"/ppt/media/image1.emf", "image/x-emf", std::vector<uint8_t>(data, data + size)});
  qp::render::SceneBuilder scene;
  scene.package = &package;
  qp::render::PictureRequest request;
  request.node = qp::render::SceneNodeBox{1, "p", "p", 0, 0, 100, 50, 0, false, false, 1, 1};
  request.mediaPath = "/ppt/media/image1.emf";
  request.stroke = qp::render::DisplayStroke{"#000000", {}, {}, {}, {}, 1, false};
  qp::render::scene_push_picture(scene, request);
  request.crop = qp::model::PictureCrop{size > 0 ? -int32_t(data[0]) * 100 : 0, 5000, 10000, 0};
  request.geometry = qp::render::scene_geometry_path("ellipse", {}, 2);
  qp::render::scene_push_picture(scene, request);
  return 0;
}

}  // namespace fuzz_metafile_fuzz
