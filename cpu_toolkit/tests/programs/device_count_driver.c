/* A C file of a driver API program: it counts the devices and names each, as C code that links
 * -lcuda does. */
#include <cuda.h>

#include <stdio.h>

static int check(CUresult result, const char* call) {
    const char* text = NULL;
    if (result == CUDA_SUCCESS)
        return 0;
    cuGetErrorString(result, &text);
    fprintf(stderr, "%s: %s\n", call, text != NULL ? text : "unknown error");
    return 1;
}

int main(void) {
    int count = 0, i;
    if (check(cuInit(0), "cuInit") || check(cuDeviceGetCount(&count), "cuDeviceGetCount"))
        return 1;
    for (i = 0; i < count; ++i) {
        CUdevice device;
        char name[128];
        size_t bytes = 0;
        if (check(cuDeviceGet(&device, i), "cuDeviceGet") || check(cuDeviceGetName(name, sizeof name, device), "name") ||
            check(cuDeviceTotalMem(&bytes, device), "cuDeviceTotalMem"))
            return 1;
        printf("%d: %s, %lu MiB\n", i, name, (unsigned long)(bytes >> 20));
    }
    return count > 0 ? 0 : 1;
}
