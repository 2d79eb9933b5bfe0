// Private: Philox4x32-10 (Salmon, Moraes, Dror and Shaw, "Parallel random numbers: as easy as 1, 2,
// 3", SC 2011), a counter-based generator: the values are the bijection of a 128-bit counter under
// a 64-bit key, four at a time.
#pragma once
#include <cstdint>

#include "qualifiers.h"
#include "../vector_functions.h"

namespace cpu_runtime::curand {

constexpr uint32_t philoxMultiplier0 = 0xD2511F53u, philoxMultiplier1 = 0xCD9E8D57u;
// A subsequence is the counters of one value of their high 64 bits: 2^66 values.
constexpr int philoxSubsequenceBits = 66;
constexpr uint32_t philoxWeyl0 = 0x9E3779B9u, philoxWeyl1 = 0xBB67AE85u;  // the key's bumps

__host__ __device__ inline void philoxRound(uint4& counter, uint2 key) {
    uint64_t product0 = uint64_t(philoxMultiplier0) * counter.x;
    uint64_t product1 = uint64_t(philoxMultiplier1) * counter.z;
    counter = make_uint4(uint32_t(product1 >> 32) ^ counter.y ^ key.x, uint32_t(product1),
                         uint32_t(product0 >> 32) ^ counter.w ^ key.y, uint32_t(product0));
}

// Ten rounds, the key bumped between them.
__host__ __device__ inline uint4 philox4x32_10(uint4 counter, uint2 key) {
    for (int round = 0; round < 10; ++round) {
        if (round > 0) {
            key.x += philoxWeyl0;
            key.y += philoxWeyl1;
        }
        philoxRound(counter, key);
    }
    return counter;
}

// Adds to the 128-bit counter (x the lowest word) at the 64-bit half given by `high`.
__host__ __device__ inline void philoxAdvance(uint4& counter, uint64_t amount, bool high) {
    uint64_t low = uint64_t(counter.y) << 32 | counter.x, top = uint64_t(counter.w) << 32 | counter.z;
    if (high) {
        top += amount;
    } else {
        uint64_t sum = low + amount;
        top += sum < low;
        low = sum;
    }
    counter = make_uint4(uint32_t(low), uint32_t(low >> 32), uint32_t(top), uint32_t(top >> 32));
}

}  // namespace cpu_runtime::curand
