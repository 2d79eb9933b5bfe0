// The rounding modes that device functions take (dadd, double2int, fma ...).
#pragma once

#define __DEVICE_TYPES_H__

enum cudaRoundMode {
    cudaRoundNearest,
    cudaRoundZero,
    cudaRoundPosInf,
    cudaRoundMinInf,
};
