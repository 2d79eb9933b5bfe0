// Limits of every CUDA device. The largest y extent of a grid bounds the rows one launch covers;
// shared memory is per block, constant memory per program.
#pragma once

#include <cstddef>

constexpr unsigned maxGridRows = 65535;
constexpr std::size_t maxSharedBytesPerBlock = 48 * 1024;
constexpr std::size_t maxConstantBytes = 64 * 1024;
