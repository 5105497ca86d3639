#pragma once
// The counterbalancing scheme of the eight conditions: which IAT blocks run
// in which order, and the order of the nine rating screens. Pure data (no
// Windows headers), shared by the sequences and by the export tool.
#include <cstdint>

inline constexpr int kConditions = 8;
inline constexpr int kIatStepsPerCondition = 16;  // sequence steps 4 to 19
inline constexpr int kFirstIatStep = 4;

// Block numbers 1 to 20 (the order of the results record) at steps 4 to 19:
// the four single-category practice blocks, then six practice-test pairs.
// Row 0 is condition 0, which runs no block.
inline constexpr uint8_t IatBlockOrder[kConditions + 1][kIatStepsPerCondition] = {
    {},
    {1, 2, 3, 4, 15, 19, 16, 20, 5, 9, 6, 10, 7, 11, 8, 12},
    {2, 1, 3, 4, 13, 17, 14, 18, 7, 11, 8, 12, 5, 9, 6, 10},
    {1, 2, 4, 3, 16, 20, 15, 19, 6, 10, 5, 9, 8, 12, 7, 11},
    {2, 1, 4, 3, 14, 18, 13, 17, 8, 12, 7, 11, 6, 10, 5, 9},
    {1, 2, 3, 4, 5, 9, 6, 10, 7, 11, 8, 12, 13, 17, 14, 18},
    {2, 1, 3, 4, 7, 11, 8, 12, 5, 9, 6, 10, 15, 19, 16, 20},
    {1, 2, 4, 3, 6, 10, 5, 9, 8, 12, 7, 11, 14, 18, 13, 17},
    {2, 1, 4, 3, 8, 12, 7, 11, 6, 10, 5, 9, 16, 20, 15, 19},
};

// The nine rating screens.
enum class Rating : uint8_t {
  ThermoRelative,
  DifferentialRelative,
  PrejudiceRelative,
  ThermoMuslims,
  ThermoNorwegians,
  DifferentialMuslims,
  DifferentialNorwegians,
  PrejudiceMuslims,
  PrejudiceNorwegians,
};
inline constexpr int kRatingScreens = 9;
inline constexpr int kFirstRatingStep = 21;

namespace rating_orders {
using enum Rating;
// Conditions 1 and 3, 2 and 4, 5 and 7, 6 and 8 share an order.
inline constexpr Rating RelativeFirstMuslims[kRatingScreens] = {
    ThermoRelative, DifferentialRelative, PrejudiceRelative, ThermoMuslims, ThermoNorwegians,
    DifferentialMuslims, DifferentialNorwegians, PrejudiceMuslims, PrejudiceNorwegians};
inline constexpr Rating RelativeFirstNorwegians[kRatingScreens] = {
    ThermoRelative, DifferentialRelative, PrejudiceRelative, ThermoNorwegians, ThermoMuslims,
    DifferentialNorwegians, DifferentialMuslims, PrejudiceNorwegians, PrejudiceMuslims};
inline constexpr Rating GroupsFirstMuslims[kRatingScreens] = {
    ThermoMuslims, ThermoNorwegians, DifferentialMuslims, DifferentialNorwegians, PrejudiceMuslims,
    PrejudiceNorwegians, ThermoRelative, DifferentialRelative, PrejudiceRelative};
inline constexpr Rating GroupsFirstNorwegians[kRatingScreens] = {
    ThermoNorwegians, ThermoMuslims, DifferentialNorwegians, DifferentialMuslims, PrejudiceNorwegians,
    PrejudiceMuslims, ThermoRelative, DifferentialRelative, PrejudiceRelative};
}  // namespace rating_orders

// The rating order of a condition 1 to 8, at steps 21 to 29.
constexpr const Rating* RatingOrder(int condition) {
  constexpr const Rating* byCondition[kConditions] = {
      rating_orders::RelativeFirstMuslims, rating_orders::RelativeFirstNorwegians,
      rating_orders::RelativeFirstMuslims, rating_orders::RelativeFirstNorwegians,
      rating_orders::GroupsFirstMuslims,   rating_orders::GroupsFirstNorwegians,
      rating_orders::GroupsFirstMuslims,   rating_orders::GroupsFirstNorwegians};
  return byCondition[condition - 1];
}

// Every test block's number is its practice block's plus 4.
static_assert(IatBlockOrder[1][5] == IatBlockOrder[1][4] + 4 && IatBlockOrder[8][15] == IatBlockOrder[8][14] + 4);
