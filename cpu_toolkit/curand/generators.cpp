// cuRAND's host API over the device API's states: a generator keeps one state, and each call fills
// its output with the values that the device API's functions draw from it in turn. Where each value
// takes a fixed number of the generator's steps, the output is filled in parallel, each chunk from
// the state skipped to its first value.
#include <curand.h>
#include <curand_kernel.h>
#include <cuda_runtime_api.h>

#include <algorithm>
#include <functional>
#include <new>
#include <thread>
#include <variant>
#include <vector>

using State = std::variant<curandStateXORWOW_t, curandStatePhilox4_32_10_t, curandStateMRG32k3a_t>;

// Allocated by create and deleted by curandDestroyGenerator. Nothing here locks it, so calls on
// one generator must not overlap.
struct curandGenerator_st {
    // Holds the resolved type, not CURAND_RNG_PSEUDO_DEFAULT, because seededState picks the
    // alternative of `state` by it.
    curandRngType_t type;
    bool onDevice;
    cudaStream_t stream = nullptr;
    // Both are kept so that changing one can rebuild the state with the other still in force.
    unsigned long long seed = 0, offset = 0;
    // Stands at the next value to hand out; generate moves it on when a fill is requested, not
    // when the fill runs.
    State state;
};

namespace {

// A default State already holds its first alternative, XORWOW, so only the other two types need an
// emplace. The visit then initialises whichever is held, at subsequence 0.
State seededState(curandRngType_t type, unsigned long long seed, unsigned long long offset) {
    State state;
    if (type == CURAND_RNG_PSEUDO_PHILOX4_32_10)
        state.emplace<curandStatePhilox4_32_10_t>();
    else if (type == CURAND_RNG_PSEUDO_MRG32K3A)
        state.emplace<curandStateMRG32k3a_t>();
    std::visit([&](auto& s) { curand_init(seed, 0, offset, &s); }, state);
    return state;
}

curandStatus_t create(curandGenerator_t* generator, curandRngType_t type, bool onDevice) {
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    // Resolved before the check and the store, so the rest of the code meets just the three
    // concrete types.
    if (type == CURAND_RNG_PSEUDO_DEFAULT) type = CURAND_RNG_PSEUDO_XORWOW;
    if (type != CURAND_RNG_PSEUDO_XORWOW && type != CURAND_RNG_PSEUDO_PHILOX4_32_10 && type != CURAND_RNG_PSEUDO_MRG32K3A)
        return CURAND_STATUS_TYPE_ERROR;
    *generator = new (std::nothrow) curandGenerator_st{type, onDevice, nullptr, 0, 0, seededState(type, 0, 0)};
    // The nothrow new leaves null in `*generator` on failure, which becomes a status instead of an
    // exception crossing the C interface.
    return *generator ? CURAND_STATUS_SUCCESS : CURAND_STATUS_ALLOCATION_FAILED;
}

// A value of MRG32k3a in double precision is one step, of the others two.
template <class S>
constexpr unsigned long long stepsPerDouble = std::is_same_v<S, curandStateMRG32k3a_t> ? 1 : 2;

// Counted in items, not steps. The size affects only how work is shared out, not the values, since
// each chunk skips to its own start.
constexpr size_t itemsPerChunk = size_t(1) << 16;

// Fills `items` items, each of `draw(state, index)` taking `steps` steps from `start`, in chunks on
// threads of their own.
template <class S, class Draw>
void fillInParallel(const S& start, size_t items, unsigned long long steps, Draw draw) {
    // Rounded up: 65537 items make 2 chunks, the second of one item. No items make no chunks and
    // no workers, and the loop in fillChunks(0) ends at once.
    size_t chunks = (items + itemsPerChunk - 1) / itemsPerChunk;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    size_t workers = std::min<size_t>(chunks, std::max(1u, std::thread::hardware_concurrency()));
    auto fillChunks = [&](size_t worker) {
        // Workers take chunks in strides: with 5 chunks and 2 workers, worker 0 fills 0, 2 and 4
        // and worker 1 fills 1 and 3, so no two write the same item.
        for (size_t chunk = worker; chunk < chunks; chunk += workers) {
            S s = start;
            size_t first = chunk * itemsPerChunk, last = std::min(items, first + itemsPerChunk);
            // The skip is in steps, not items: chunk 1 at 2 steps per item starts 65536 * 2 =
            // 131072 steps on.
            skipahead(first * steps, &s);
            for (size_t i = first; i < last; ++i) draw(s, i);
        }
    };
    std::vector<std::thread> threads;
    for (size_t worker = 1; worker < workers; ++worker) threads.emplace_back(fillChunks, worker);
    // The calling thread is worker 0, so one thread fewer is started.
    fillChunks(0);
    // The threads use this call's locals by reference and must end before it returns.
    for (auto& thread : threads) thread.join();
}

// Runs the fill: at once for a host generator, in its stream's order for one of the device.
curandStatus_t run(curandGenerator_t generator, std::function<void()> fill) {
    if (!generator->onDevice) {
        fill();
        return CURAND_STATUS_SUCCESS;
    }
    // On the heap because the stream may run the fill after this call has returned.
    auto* job = new (std::nothrow) std::function<void()>(std::move(fill));
    if (job == nullptr) return CURAND_STATUS_ALLOCATION_FAILED;
    auto runJob = [](void* data) {
        auto* job = static_cast<std::function<void()>*>(data);
        (*job)();
        // Once launched, the job belongs to the callback, which runs once and frees it.
        delete job;
    };
    if (cudaLaunchHostFunc(generator->stream, runJob, job) != cudaSuccess) {
        // A failed launch leaves the job with this function, as no callback will free it.
        delete job;
        return CURAND_STATUS_LAUNCH_FAILURE;
    }
    return CURAND_STATUS_SUCCESS;
}

// A fill of fixed steps per item, from the generator's state at the call, which moves past it.
template <class MakeFill>
curandStatus_t generate(curandGenerator_t generator, MakeFill makeFill) {
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    return std::visit(
        [&](auto& state) {
            // Copied before the skip, so a queued fill keeps its own start. Later calls may
            // advance or reseed the generator before that fill runs.
            auto start = state;
            auto [items, steps, draw] = makeFill(start);
            // Ten XORWOW doubles move the state 10 * 2 = 20 steps, so the next call goes on right
            // after them, even if this fill is still queued.
            skipahead(items * steps, &state);
            return run(generator, [start, items = items, steps = steps, draw = draw] {
                fillInParallel(start, items, steps, draw);
            });
        },
        generator->state);
}

// One item is a pair of normal values made together from two uniform ones, so `n` must be even.
// Items and output indices differ: item 3 writes out[6] and out[7].
template <class T, class Transform>
curandStatus_t generatePairs(curandGenerator_t generator, T* out, size_t n, Transform transform) {
    if (n % 2 != 0) return CURAND_STATUS_LENGTH_NOT_MULTIPLE;
    return generate(generator, [&](auto& state) {
        using S = std::remove_reference_t<decltype(state)>;
        constexpr bool isDouble = std::is_same_v<T, double>;
        auto draw = [out, transform](S& s, size_t i) {
            if constexpr (isDouble) {
                double2 pair = curand_normal2_double(&s);
                out[2 * i] = transform(pair.x), out[2 * i + 1] = transform(pair.y);
            } else {
                float2 pair = curand_normal2(&s);
                out[2 * i] = transform(pair.x), out[2 * i + 1] = transform(pair.y);
            }
        };
        // A float pair takes 2 steps; a double pair takes 4, or 2 with MRG32k3a. These must match
        // what the draw consumes, or chunks would overlap or leave gaps in the sequence.
        return std::tuple{n / 2, 2 * (isDouble ? stepsPerDouble<S> : 1), draw};
    });
}

}  // namespace

extern "C" {

// The two creators differ in when fills run, queued in the stream or within the call, not in the
// values drawn.
curandStatus_t curandCreateGenerator(curandGenerator_t* generator, curandRngType_t rng_type) {
    return create(generator, rng_type, true);
}

curandStatus_t curandCreateGeneratorHost(curandGenerator_t* generator, curandRngType_t rng_type) {
    return create(generator, rng_type, false);
}

// A device generator's fills still queued in its stream are waited for.
curandStatus_t curandDestroyGenerator(curandGenerator_t generator) {
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    if (generator->onDevice) cudaStreamSynchronize(generator->stream);
    delete generator;
    return CURAND_STATUS_SUCCESS;
}

curandStatus_t curandGetVersion(int* version) {
    if (version == nullptr) return CURAND_STATUS_OUT_OF_RANGE;
    *version = CURAND_VERSION;
    return CURAND_STATUS_SUCCESS;
}

curandStatus_t curandSetStream(curandGenerator_t generator, cudaStream_t stream) {
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    // Applies to later fills; those already queued stay in the stream they were launched in.
    generator->stream = stream;
    return CURAND_STATUS_SUCCESS;
}

curandStatus_t curandSetPseudoRandomGeneratorSeed(curandGenerator_t generator, unsigned long long seed) {
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    generator->seed = seed;
    // Restarts the sequence at the stored offset, dropping the position reached by earlier calls.
    generator->state = seededState(generator->type, seed, generator->offset);
    return CURAND_STATUS_SUCCESS;
}

curandStatus_t curandSetGeneratorOffset(curandGenerator_t generator, unsigned long long offset) {
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    generator->offset = offset;
    generator->state = seededState(generator->type, generator->seed, offset);
    return CURAND_STATUS_SUCCESS;
}

// Nothing to prepare: the state is already seeded at creation and by both setters.
curandStatus_t curandGenerateSeeds(curandGenerator_t generator) {
    return generator ? CURAND_STATUS_SUCCESS : CURAND_STATUS_NOT_INITIALIZED;
}

curandStatus_t curandGenerate(curandGenerator_t generator, unsigned int* outputPtr, size_t num) {
    return generate(generator, [&](auto& state) {
        using S = std::remove_reference_t<decltype(state)>;
        // The outer lambda runs within this call and may capture by reference; the draw may run
        // later, so it holds the pointer by value, and the buffer must outlive the fill.
        return std::tuple{num, 1ull, [outputPtr](S& s, size_t i) { outputPtr[i] = curand(&s); }};
    });
}

curandStatus_t curandGenerateUniform(curandGenerator_t generator, float* outputPtr, size_t num) {
    return generate(generator, [&](auto& state) {
        using S = std::remove_reference_t<decltype(state)>;
        return std::tuple{num, 1ull, [outputPtr](S& s, size_t i) { outputPtr[i] = curand_uniform(&s); }};
    });
}

curandStatus_t curandGenerateUniformDouble(curandGenerator_t generator, double* outputPtr, size_t num) {
    return generate(generator, [&](auto& state) {
        using S = std::remove_reference_t<decltype(state)>;
        return std::tuple{num, stepsPerDouble<S>, [outputPtr](S& s, size_t i) { outputPtr[i] = curand_uniform_double(&s); }};
    });
}

curandStatus_t curandGenerateNormal(curandGenerator_t generator, float* outputPtr, size_t n, float mean, float stddev) {
    // Scales a standard normal: mean 10, stddev 2 and z 1.5 give 13.
    return generatePairs(generator, outputPtr, n, [=](float z) { return mean + stddev * z; });
}

curandStatus_t curandGenerateNormalDouble(curandGenerator_t generator, double* outputPtr, size_t n, double mean,
                                          double stddev) {
    return generatePairs(generator, outputPtr, n, [=](double z) { return mean + stddev * z; });
}

curandStatus_t curandGenerateLogNormal(curandGenerator_t generator, float* outputPtr, size_t n, float mean,
                                       float stddev) {
    // The mean and deviation are those of the value's logarithm, so z = 0 gives exp(mean).
    return generatePairs(generator, outputPtr, n, [=](float z) { return expf(mean + stddev * z); });
}

curandStatus_t curandGenerateLogNormalDouble(curandGenerator_t generator, double* outputPtr, size_t n, double mean,
                                             double stddev) {
    return generatePairs(generator, outputPtr, n, [=](double z) { return exp(mean + stddev * z); });
}

// The steps of a Poisson value vary, so its values are drawn in turn from the state itself, once
// what the stream holds before them is done.
curandStatus_t curandGeneratePoisson(curandGenerator_t generator, unsigned int* outputPtr, size_t n, double lambda) {
    if (generator == nullptr) return CURAND_STATUS_NOT_INITIALIZED;
    // Written as a negation so that NaN is refused along with zero and negatives.
    if (!(lambda > 0.0)) return CURAND_STATUS_OUT_OF_RANGE;
    if (generator->onDevice && cudaStreamSynchronize(generator->stream) != cudaSuccess)
        return CURAND_STATUS_PREEXISTING_FAILURE;
    // Runs on the calling thread for device generators too, so the values are ready on return and
    // the state ends wherever the last draw left it.
    std::visit([&](auto& state) {
        for (size_t i = 0; i < n; ++i) outputPtr[i] = curand_poisson(&state, lambda);
    }, generator->state);
    return CURAND_STATUS_SUCCESS;
}

}  // extern "C"
