// The preset shape library, for its two users: the deck store, which stores the adjust values
// of new and edited shapes, and the slide scene, which draws their outlines.
//
//   preset_geometry_path        one outline in box fractions, or none (draw a rectangle then)
//   preset_geometry_eval        the ten guide-evaluator presets as sub-paths, each with its
//                               stroke flag and fill mode (the form the scene draws them in)
//   preset_default_adjustments  the adjust values a new preset shape stores
//   preset_pin_adjustments,     the ranges the drawing pins adjust values into, so that stored
//   preset_adjust_range         values are the ones drawn
//
// Everything here is a pure function of its arguments and never fails.
#pragma once

#include "geometry/adjust_pins.h"
#include "geometry/default_adjustments.h"
#include "geometry/guide_presets.h"
#include "geometry/preset_geometry.h"
#include "geometry/preset_path.h"
