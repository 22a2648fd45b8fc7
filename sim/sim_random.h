// A small seeded generator, so that every fault the simulator shows repeats
// exactly for the same seed and the same conversation.
#pragma once

#include <cstdint>

class SimRandom {
 public:
  explicit SimRandom(uint64_t seed) : state_(seed) {}

  uint64_t Next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // True with probability p (0..1); draws nothing when p is 0, so that a
  // fault that is off does not shift the draws of another.
  bool Chance(double p) {
    if (p <= 0.0) return false;
    return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) < p;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

 private:
  uint64_t state_;
};
