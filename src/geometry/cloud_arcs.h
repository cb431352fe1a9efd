// The constant outline of the cloud preset's cloud and of its stroke-only inner arcs, as the
// preset definitions give them: points and radii in a 43200 by 43200 path space that spans the
// shape's box whatever its ratio, angles in 60000ths of a degree (converted to radians,
// a * pi / 10800000, when drawn).
#pragma once

#include <array>

namespace qp::geometry {

struct CloudArc {
  double wR;
  double hR;
  double st_ang;
  double sw_ang;
};

struct CloudStroke {
  double x;
  double y;
  CloudArc arc;
};

inline constexpr double kCloudPathSize = 43200;

// The cloud: a move to this point, then the eleven arcs, then a close.
inline constexpr double kCloudStartX = 3900;
inline constexpr double kCloudStartY = 14370;
inline constexpr std::array<CloudArc, 11> kCloudArcs = {{
    {6753, 9190, -11429249, 7426832},
    {5333, 7267, -8646143, 5396714},
    {4365, 5945, -8748475, 5983381},
    {4857, 6595, -7859164, 7034504},
    {5333, 7273, -4722533, 6541615},
    {6775, 9220, -2776035, 7816140},
    {5785, 7867, 37501, 6842000},
    {6752, 9215, 1347096, 6910353},
    {7720, 10543, 3974558, 4542661},
    {4360, 5918, -16496525, 8804134},
    {4345, 5945, -14809710, 9151131},
}};

// The inner strokes: each a move to its point and one arc.
inline constexpr std::array<CloudStroke, 11> kCloudInnerStrokes = {{
    {4693, 26177, {4345, 5945, 5204520, 1585770}},
    {6928, 34899, {4360, 5918, 4416628, 686848}},
    {16478, 39090, {6752, 9215, 8257449, 844866}},
    {28827, 34751, {6752, 9215, 387196, 959901}},
    {34129, 22954, {5785, 7867, -4217541, 4255042}},
    {41798, 15354, {5333, 7273, 1819082, 1665090}},
    {38324, 5426, {4857, 6595, -824660, 891534}},
    {29078, 3952, {4857, 6595, -8950887, 1091722}},
    {22141, 4720, {4365, 5945, -9809656, 1061181}},
    {14000, 5192, {6753, 9190, -4002417, 739161}},
    {4127, 15789, {6753, 9190, 9459261, 711490}},
}};

}  // namespace qp::geometry

#include "geometry/preset_path.h"

namespace qp::geometry {

// The cloud (move, eleven arcs, close) and the inner strokes (eleven move-arc pairs), in box
// fractions.
PresetGeometryPath cloud_outline();
PresetGeometryPath cloud_inner_strokes();

}  // namespace qp::geometry
