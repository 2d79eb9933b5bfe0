// What the fuzz targets share: a check that turns a broken invariant into a finding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// libFuzzer keeps the input that made the process abort.
#define FUZZ_REQUIRE(condition, ...)                                                 \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: broken: %s: ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                       \
            std::fprintf(stderr, "\n");                                              \
            std::abort();                                                            \
        }                                                                            \
    } while (false)

// Whether two results are the same value: equal bits, or both not a number, whatever their
// payload or sign.
inline bool sameValue(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Fills the start of a buffer of `capacity` bytes with the fuzz input's bytes, as many as fit.
inline void copyContents(void* dst, const std::vector<std::uint8_t>& contents, std::size_t capacity) {
    if (!contents.empty())
        std::memcpy(dst, contents.data(), std::min(contents.size(), capacity));
}
