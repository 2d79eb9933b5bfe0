/* Private: the device's UUID, which the runtime's and the driver's headers both name. */
#ifndef CPU_RUNTIME_UUID_H
#define CPU_RUNTIME_UUID_H

/* NVIDIA's headers mark the type's definition so; code that defines it itself tests the mark. */
#define CU_UUID_HAS_BEEN_DEFINED

struct CUuuid_st {
    char bytes[16];
};
typedef struct CUuuid_st CUuuid;

#endif
