// Fuzz target for the part synchroniser: the input is a control block followed by a package. The
// first byte says how many control bytes follow; they decide, slide by slide, whether a source
// slide is kept, patched with every shape kept, or deleted, how the kept slides are ordered,
// where empty new slides go, and which slides get notes. The rest is the package, opened by the
// package reader. The synchroniser must either fail with its error or return an archive that the
// package reader can read again whenever it could read the source whole; it must never crash or
// hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_target.h"
#include "parse/package/package_open_with_charts.h"
#include "opc/package_reader.h"
#include "save/part_sync.h"
#include "xml/limits.h"

namespace fuzz_part_sync {

namespace {

using namespace qp;

struct Control {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t next() { return at < size ? data[at++] : 0; }
};

save::SaveModel model_from(const model::PptxPackage& package, Control& c) {
  save::SaveModel model;
  std::vector<save::SlideSave> kept;
  for (const model::Slide& slide : package.slides) {
    switch (c.next() % 3) {
      case 0:
        kept.push_back(save::SlideSave{save::SlideSave::Unchanged{slide.partPath}});
        break;
      case 1: {
        save::SlideSave::Patched patched{slide.partPath, {}};
        for (uint64_t i = 0; i < slide.shapes.size(); ++i) patched.shapes.push_back(save::ShapeSave{save::ShapeSave::Keep{i}});
        kept.push_back(save::SlideSave{std::move(patched)});
        break;
      }
      default:
        break;  // deleted
    }
  }
  for (size_t i = 1; i < kept.size(); ++i) std::swap(kept[i], kept[c.next() % (i + 1)]);
  for (save::SlideSave& slide : kept) {
    if (c.next() % 4 == 0) model.slides.push_back(save::SlideSave{save::SlideSave::Added{{}, std::nullopt, std::nullopt}});
    model.slides.push_back(std::move(slide));
  }
  std::vector<save::NotesSave> notes;
  for (size_t i = 0; i < model.slides.size(); ++i) {
    if (c.next() % 3 != 0) continue;
    save::NotesSave entry;
    entry.position = i;
    if (const auto* u = std::get_if<save::SlideSave::Unchanged>(&model.slides[i].value)) entry.sourcePartPath = u->sourcePartPath;
    if (const auto* p = std::get_if<save::SlideSave::Patched>(&model.slides[i].value)) entry.sourcePartPath = p->sourcePartPath;
    entry.notes = c.next() % 2 ? "notes\nline" : "";
    notes.push_back(std::move(entry));
  }
  if (!notes.empty()) model.notes = std::move(notes);
  if (c.next() % 5 == 0) model.slideSize = save::SaveModel::SlideSize{c.next() * 12700, 6858000};
  return model;
}

}  // namespace

QP_FUZZ_TARGET(part_sync) {
  if (size == 0) return 0;
  const size_t control = std::min<size_t>(data[0], size - 1);
  Control c{data + 1, control};
  std::span<const uint8_t> package_bytes(data + 1 + control, size - 1 - control);
  xml::ParseLimits limits;
  limits.max_xml_bytes = 4 << 20;
  auto package = parse::pptx_package_open(package_bytes, limits);
  if (!package) return 0;
  save::SaveModel model = model_from(*package, c);
  auto saved = save::deck_sync_into_parts(*package, model);
  if (!saved) return 0;
  // Entries the synchroniser does not touch are copied as stored, so one that does not read
  // (bad CRC, short data; media are read only when used) does not read in the result either.
  if (!opc::opc_read_archive(*saved) && opc::opc_read_archive(package_bytes)) std::abort();
  return 0;
}

}  // namespace fuzz_part_sync
