// Test tool for tests/python/test_geometry_presets.py: prints what the preset shape library
// gives, as JSON on stdout, so that Python can compare it with LibreOffice.
//
//   geometry_tool names                        every drawn preset name, one per line
//   geometry_tool outline NAME RATIO [ADJ=V]   {"path": commands or null,
//                                               "subpaths": [{"stroked", "fill", "commands"}]
//                                               or null}; a command is [tag, slots used...]
//   geometry_tool defaults NAME                the default adjust values as a JSON object
//   geometry_tool cloud                        the cloud's constant arcs: {"start": [x, y],
//                                               "arcs": [[wR, hR, stAng, swAng]...],
//                                               "strokes": [[x, y, wR, hR, stAng, swAng]...]}
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "test_tool.h"
#include "base/number_text.h"
#include "geometry/cloud_arcs.h"
#include "geometry/default_adjustments.h"
#include "geometry/guide_presets.h"
#include "geometry/preset_geometry.h"

namespace tool_geometry_tool {

namespace {

using namespace qp::geometry;

std::string number(double v) { return qp::f64_short_text(v); }

std::string commands_json(const PresetGeometryPath& path) {
  std::string out = "[";
  for (size_t i = 0; i < path.size(); ++i) {
    const auto& c = path[i];
    out += i ? ",[" : "[";
    out += std::to_string(static_cast<int>(c.tag));
    const int used = c.tag == PathTag::close ? 0
                     : c.tag == PathTag::cubic ? 6
                     : c.tag == PathTag::quadratic ? 4
                                                   : 2;
    for (int s = 0; s < used; ++s) out += "," + number(c.slots[s]);
    out += "]";
  }
  return out + "]";
}

const char* fill_name(PresetPathFill fill) {
  switch (fill) {
    case PresetPathFill::norm:
      return "norm";
    case PresetPathFill::none:
      return "none";
    case PresetPathFill::darkenLess:
      return "darkenLess";
    case PresetPathFill::lightenLess:
      return "lightenLess";
  }
  return "";
}

int usage() {
  std::fputs("usage: geometry_tool names | outline NAME RATIO [ADJ=VALUE...] | defaults NAME | cloud\n",
             stderr);
  return 2;
}

}  // namespace

QP_TEST_TOOL(geometry_tool) {
  if (argc < 2) return usage();
  const std::string_view mode = argv[1];
  if (mode == "names") {
    for (std::string_view name : preset_drawn_names())
      std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return 0;
  }
  if (mode == "outline" && argc >= 4) {
    const std::string_view name = argv[2];
    const double ratio = std::strtod(argv[3], nullptr);
    AdjustValues values;
    for (int i = 4; i < argc; ++i) {
      const std::string_view arg = argv[i];
      const size_t eq = arg.find('=');
      if (eq == std::string_view::npos) return usage();
      values[std::string(arg.substr(0, eq))] = std::strtod(argv[i] + eq + 1, nullptr);
    }
    std::string out = "{\"path\":";
    const auto path = preset_geometry_path(name, values, ratio);
    out += path ? commands_json(*path) : "null";
    out += ",\"subpaths\":";
    if (const auto parts = preset_geometry_eval(name, values, ratio)) {
      out += "[";
      for (size_t i = 0; i < parts->size(); ++i) {
        const auto& p = (*parts)[i];
        out += i ? ",{" : "{";
        out += std::string("\"stroked\":") + (p.stroked ? "true" : "false");
        out += std::string(",\"fill\":\"") + fill_name(p.fill) + "\"";
        out += ",\"commands\":" + commands_json(p.commands) + "}";
      }
      out += "]";
    } else {
      out += "null";
    }
    std::printf("%s}\n", out.c_str());
    return 0;
  }
  if (mode == "defaults" && argc == 3) {
    std::string out = "{";
    for (const auto& [key, value] : preset_default_adjustments(argv[2])) {
      if (out.size() > 1) out += ",";
      out += "\"" + key + "\":" + number(value);
    }
    std::printf("%s}\n", out.c_str());
    return 0;
  }
  if (mode == "cloud") {
    std::string out = "{\"start\":[" + number(kCloudStartX) + "," + number(kCloudStartY) + "]";
    out += ",\"arcs\":[";
    for (size_t i = 0; i < kCloudArcs.size(); ++i) {
      const auto& a = kCloudArcs[i];
      out += (i ? ",[" : "[") + number(a.wR) + "," + number(a.hR) + "," + number(a.st_ang) + "," +
             number(a.sw_ang) + "]";
    }
    out += "],\"strokes\":[";
    for (size_t i = 0; i < kCloudInnerStrokes.size(); ++i) {
      const auto& s = kCloudInnerStrokes[i];
      out += (i ? ",[" : "[") + number(s.x) + "," + number(s.y) + "," + number(s.arc.wR) + "," +
             number(s.arc.hR) + "," + number(s.arc.st_ang) + "," + number(s.arc.sw_ang) + "]";
    }
    std::printf("%s]}\n", out.c_str());
    return 0;
  }
  return usage();
}

}  // namespace tool_geometry_tool
