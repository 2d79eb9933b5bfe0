// Private: XORWOW (Marsaglia, "Xorshift RNGs", J. Stat. Softw. 2003): a 160-bit xorshift whose
// output is offset by a Weyl sequence. The xorshift is linear over GF(2), so a skip of 2^i steps is
// one matrix, squared from the step's; the Weyl sequence skips by a product.
#pragma once
#include <cstdint>

#include "qualifiers.h"

namespace cpu_runtime::curand {

constexpr uint32_t xorwowWeylStep = 362437u;
constexpr int xorwowSubsequenceBits = 67;  // a subsequence is 2^67 steps

struct XorshiftState {
    uint32_t v[5];
};

__host__ __device__ inline void xorshiftStep(uint32_t v[5]) {
    uint32_t t = v[0] ^ (v[0] >> 2);
    v[0] = v[1];
    v[1] = v[2];
    v[2] = v[3];
    v[3] = v[4];
    v[4] = (v[4] ^ (v[4] << 4)) ^ (t ^ (t << 1));
}

// A linear map of the 160 bits: column j is the image of bit j (bit j % 32 of word j / 32).
struct XorshiftMatrix {
    XorshiftState column[160];

    XorshiftState apply(const uint32_t v[5]) const {
        XorshiftState out{};
        for (int j = 0; j < 160; ++j)
            if (v[j / 32] >> (j % 32) & 1u)
                for (int w = 0; w < 5; ++w) out.v[w] ^= column[j].v[w];
        return out;
    }
};

// The matrices of 2^i steps, i < 64 + 67: enough for an offset and a subsequence of 64 bits each.
// Built once, on first use.
inline const XorshiftMatrix* xorshiftJumps() {
    constexpr int count = 64 + xorwowSubsequenceBits;
    static const XorshiftMatrix* jumps = [] {
        auto* table = new XorshiftMatrix[count];
        for (int j = 0; j < 160; ++j) {
            XorshiftState unit{};
            unit.v[j / 32] = 1u << (j % 32);
            xorshiftStep(unit.v);
            table[0].column[j] = unit;
        }
        for (int i = 1; i < count; ++i)
            for (int j = 0; j < 160; ++j) table[i].column[j] = table[i - 1].apply(table[i - 1].column[j].v);
        return table;
    }();
    return jumps;
}

// Skips the xorshift by `steps` * 2^shift steps.
__host__ __device__ inline void xorshiftSkip(uint32_t v[5], uint64_t steps, int shift) {
    const XorshiftMatrix* jumps = xorshiftJumps();
    for (int i = 0; steps != 0; ++i, steps >>= 1)
        if (steps & 1u) {
            XorshiftState next = jumps[i + shift].apply(v);
            for (int w = 0; w < 5; ++w) v[w] = next.v[w];
        }
}

}  // namespace cpu_runtime::curand
