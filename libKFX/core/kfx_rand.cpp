// Random draws from the standard generator, kept to its portable 15-bit range (0..32767) so the
// draws scale by 2^-15 on every C library, and millisecond splitting.
#include "kfx_rand.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr float RAND_SCALE = 1.0f / 32768.0f;
constexpr float TWO_PI = 6.28318530717958647692f;

int rand15() { return std::rand() & 0x7fff; }

template <class T> void shuffle_array(T *a, size_t n) {
    if (n < 2) return;
    for (size_t i = 0; i < n; i++) {
        size_t j = static_cast<size_t>(rand_below(static_cast<int>(n)));
        std::swap(a[i], a[j]);
    }
}

}  // namespace

uint32_t kfx_ms_hours(uint32_t ms) { return ms / 3600000u; }
uint32_t kfx_ms_minutes(uint32_t ms) { return (ms % 3600000u) / 60000u; }
uint32_t kfx_ms_seconds(uint32_t ms) { return (ms % 60000u) / 1000u; }

int rand_below(int n) {
    // Double keeps the product below n for every draw; float could round 32767/32768*n up to n.
    return static_cast<int>(rand15() * (1.0 / 32768.0) * n);
}

float rand_float(float x) { return static_cast<float>(rand15()) * RAND_SCALE * x; }

float rand_signed_unit() { return rand_float(2.0f) - 1.0f; }

float rand_range(float a, float b) { return a + rand_float(b - a); }

void rand_shuffle_ptrs(void **array, size_t n) { shuffle_array(array, n); }
void rand_shuffle_u16(uint16_t *array, size_t n) { shuffle_array(array, n); }
void rand_shuffle_bytes(uint8_t *array, size_t n) { shuffle_array(array, n); }

fpoint rand_point_on_ellipse(float rx, float ry) {
    float theta = rand_signed_unit() * TWO_PI;
    return {std::cos(theta) * rx, std::sin(theta) * ry};
}

fpoint rand_point_in_ring(float rx0, float ry0, float rx1, float ry1) {
    float rx = rx0 + rand_float(rx1 - rx0);
    float ry = ry0 + rand_float(ry1 - ry0);
    float theta = rand_signed_unit() * TWO_PI;
    return {std::cos(theta) * rx, std::sin(theta) * ry};
}

fpoint rand_point_in_ellipse(float rx, float ry) { return rand_point_in_ring(0, 0, rx, ry); }
