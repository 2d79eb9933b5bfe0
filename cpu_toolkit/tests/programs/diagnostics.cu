// Deliberate errors: one in a kernel, one in a launch's arguments.
__global__ void kernel(int* p, int n) {
    p[threadIdx.x] = n + undeclaredInKernel;
}

int main() {
    int* d = nullptr;
    kernel<<<1, 32>>>(d, "not an int");
    return 0;
}
