// Random draws on the standard generator (rand(), 0..32767 scaled by 2^-15) and millisecond splitting.
#pragma once
#include <cstddef>
#include <cstdint>
#include "kfx_geom.h"

// Hours are whole hours; minutes and seconds are what is left within the hour and the minute:
// 3723456 ms gives 1 h, 2 min and 3 s.
uint32_t kfx_ms_hours(uint32_t ms);
uint32_t kfx_ms_minutes(uint32_t ms);
uint32_t kfx_ms_seconds(uint32_t ms);

// For n > 0, rand_below gives 0..n-1, and rand_float(x) gives 0 up to 32767/32768 of x, never x
// itself.
int rand_below(int n);
float rand_float(float x);
float rand_signed_unit();
float rand_range(float a, float b);
void rand_shuffle_ptrs(void **array, size_t n);
void rand_shuffle_u16(uint16_t *array, size_t n);
void rand_shuffle_bytes(uint8_t *array, size_t n);
fpoint rand_point_on_ellipse(float rx, float ry);
fpoint rand_point_in_ring(float rx0, float ry0, float rx1, float ry1);
fpoint rand_point_in_ellipse(float rx, float ry);
