#pragma once
// The shared readers of operator parameters: keyed curves (a child element of
// the operator's element holding one child per key, with "t" and "v"), input
// modes, and the flipbook of texture-coordinate offsets that steps through
// the tiles of an atlas.
#include "particlesystem/simple_linear_controller.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {
class Node;
class StepVector2Controller;
} // namespace kvl

namespace effects_tng {

// Each reader takes the first child of element tagged keys_name ("Failed
// finding keys for name " + the name without one), sets the loop flag from its
// "loop" when present, reads every child as a key (the tags are not looked
// at; "Missing time for key", "Missing value for key") and hands the keys to
// set_keys. A value starts at 0: numbers missing or unreadable stay 0. Times
// and values must be finite.
void read_keys(FloatLinearController& curve, const kvl::Node& element, kvl::idstring keys_name);
// "v" is "x y", or "x" for (x, x).
void read_vector2_keys(Vector2LinearController& curve, const kvl::Node& element, kvl::idstring keys_name);
// "v" is "%f %f %f".
void read_vector3_keys(Vector3LinearController& curve, const kvl::Node& element, kvl::idstring keys_name);

enum InputMode : int32_t {
    INPUT_CHANNEL = 0,
    INPUT_SCALED_CHANNEL = 1,
    INPUT_CONSTANT = 2,
    INPUT_KEYS = 3,
};

// "channel", "scaled_channel", "constant", "keys"; anything else, the empty
// name too, fails with "Unrecognized input mode " + the name.
InputMode parse_input_mode(kvl::idstring name);

// The tiles per axis of a tile size s (0 counts as 1): trunc(1 / (s - 1/2048)),
// so a size of exactly 1/n or a little above gives n; at least one tile, so a
// size at or below 1/2048, above 1 or not a number gives one.
float flipbook_tile_count(float tile_size);

// A flipbook's step direction, "+x", "-x", "+y" or "-y", as a tile step; false
// (and step left alone) for any other text.
bool parse_flipbook_step(const std::string& text, kvl::Vector2& step);

// The frame_count offsets of a flipbook: the offset starts at first and moves
// by step tiles per frame; when it leaves [0, 1) on an axis it goes back over
// the run and moves by wrap tiles instead (no bound is tested after that).
std::vector<kvl::Vector2> flipbook_offsets(kvl::Vector2 tile_size, kvl::Vector2 first, kvl::Vector2 step,
                                           kvl::Vector2 wrap, uint32_t frame_count);

// Fills the flipbook with frame_count keys, 1 / fps apart from time 0: the
// offset starts at first and moves by step tiles per frame; when it leaves
// [0, 1) on an axis it goes back over the run and moves by wrap tiles instead.
// Then sets the loop flag. Never fails: an fps of 0 or below (or not a
// number) puts every key at time 0.
void make_flipbook_keys(kvl::Vector2 tile_size, kvl::Vector2 first, kvl::Vector2 step, kvl::Vector2 wrap,
                        uint32_t frame_count, float fps, bool loop, kvl::StepVector2Controller& flipbook);

} // namespace effects_tng
