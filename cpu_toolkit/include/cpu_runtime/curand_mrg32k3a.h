// Private: MRG32k3a (L'Ecuyer, "Good parameters and implementations for combined multiple
// recursive random number generators", Operations Research 1999): two recurrences of order 3
// modulo primes just below 2^32, combined. Each is a 3x3 matrix modulo its prime, so a skip of 2^i
// steps is one matrix, squared from the step's.
#pragma once
#include <cstdint>

#include "qualifiers.h"

namespace cpu_runtime::curand {

constexpr uint64_t mrgModulus1 = 4294967087u, mrgModulus2 = 4294944443u;
constexpr int mrgSubsequenceBits = 76;  // a subsequence is 2^76 steps
constexpr int mrgSequenceBits = 127;    // a sequence is 2^127 steps

struct MrgMatrix {
    uint64_t a[3][3];

    MrgMatrix times(const MrgMatrix& b, uint64_t m) const {
        MrgMatrix out{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) out.a[i][j] = (out.a[i][j] + a[i][k] * b.a[k][j] % m) % m;
        return out;
    }
    void apply(uint32_t s[3], uint64_t m) const {
        uint64_t out[3] = {};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) out[i] = (out[i] + a[i][k] * s[k] % m) % m;
        for (int i = 0; i < 3; ++i) s[i] = uint32_t(out[i]);
    }
};

// One step of each recurrence on (x[n-3], x[n-2], x[n-1]):
// x1[n] = 1403580 x1[n-2] - 810728 x1[n-3] mod m1, x2[n] = 527612 x2[n-1] - 1370589 x2[n-3] mod m2.
constexpr MrgMatrix mrgStep1{{{0, 1, 0}, {0, 0, 1}, {mrgModulus1 - 810728, 1403580, 0}}};
constexpr MrgMatrix mrgStep2{{{0, 1, 0}, {0, 0, 1}, {mrgModulus2 - 1370589, 0, 527612}}};

// The matrices of 2^i steps of each recurrence, i < 64 + 127. Built once, on first use.
struct MrgJumps {
    static constexpr int count = 64 + mrgSequenceBits;
    MrgMatrix first[count], second[count];
};

inline const MrgJumps& mrgJumps() {
    static const MrgJumps* jumps = [] {
        auto* table = new MrgJumps;
        table->first[0] = mrgStep1;
        table->second[0] = mrgStep2;
        for (int i = 1; i < MrgJumps::count; ++i) {
            table->first[i] = table->first[i - 1].times(table->first[i - 1], mrgModulus1);
            table->second[i] = table->second[i - 1].times(table->second[i - 1], mrgModulus2);
        }
        return table;
    }();
    return *jumps;
}

// Skips both recurrences by `steps` * 2^shift steps.
__host__ __device__ inline void mrgSkip(uint32_t s1[3], uint32_t s2[3], uint64_t steps, int shift) {
    const MrgJumps& jumps = mrgJumps();
    for (int i = 0; steps != 0; ++i, steps >>= 1)
        if (steps & 1u) {
            jumps.first[i + shift].apply(s1, mrgModulus1);
            jumps.second[i + shift].apply(s2, mrgModulus2);
        }
}

// One step; the combination z = x1 - x2 mod m1 as a value in (0, 1), z = 0 standing for m1.
__host__ __device__ inline double mrgNext(uint32_t s1[3], uint32_t s2[3]) {
    int64_t x1 = (1403580 * int64_t(s1[1]) - 810728 * int64_t(s1[0])) % int64_t(mrgModulus1);
    if (x1 < 0) x1 += mrgModulus1;
    int64_t x2 = (527612 * int64_t(s2[2]) - 1370589 * int64_t(s2[0])) % int64_t(mrgModulus2);
    if (x2 < 0) x2 += mrgModulus2;
    s1[0] = s1[1], s1[1] = s1[2], s1[2] = uint32_t(x1);
    s2[0] = s2[1], s2[1] = s2[2], s2[2] = uint32_t(x2);
    int64_t z = x1 > x2 ? x1 - x2 : x1 - x2 + int64_t(mrgModulus1);
    return double(z) / double(mrgModulus1 + 1);
}

}  // namespace cpu_runtime::curand
