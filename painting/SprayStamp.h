// The spray: one stamp blends a colour into a disc of radius 50 around a point.
#pragma once

#include "Canvas.h"
#include "Color.h"

namespace painting {

inline constexpr int kSprayRadius = 50;
inline constexpr int kSprayRadiusSquared = kSprayRadius * kSprayRadius;

// Every point with dx² + dy² < 2500 inside the picture is read once and written once with
// (P·d + C·(2500 − d)) / 2500 on the packed colour value, so the weight of the chosen
// colour C falls linearly with the squared distance d.
void SprayStamp(Canvas& canvas, int x, int y, TColor chosen);

} // namespace painting
