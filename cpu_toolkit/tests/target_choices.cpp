// What libcu++'s target macros choose, from one source compiled by the C++ compiler as nvcc's host
// pass sees it and again as its device pass for sm_80 does (-D__CUDA_ARCH__=800, from CMake):
// each query's branch, by the query's name.
#include <nv/target>

#include <map>
#include <string>

std::map<std::string, std::string> TARGET_CHOICES() {
    std::map<std::string, std::string> chosen;
#define CHOOSE(query) NV_IF_ELSE_TARGET(query, (chosen[#query] = "then";), (chosen[#query] = "else";))
    CHOOSE(NV_IS_HOST);
    CHOOSE(NV_IS_DEVICE);
    CHOOSE(NV_ANY_TARGET);
    CHOOSE(NV_NO_TARGET);
    CHOOSE(NV_PROVIDES_SM_35);
    CHOOSE(NV_PROVIDES_SM_75);
    CHOOSE(NV_PROVIDES_SM_80);
    CHOOSE(NV_PROVIDES_SM_86);
    CHOOSE(NV_PROVIDES_SM_120);
    CHOOSE(NV_IS_EXACTLY_SM_75);
    CHOOSE(NV_IS_EXACTLY_SM_80);
    CHOOSE(NV_IS_EXACTLY_SM_86);
    CHOOSE(NV_HAS_FEATURE_SM_90a);
#undef CHOOSE
    // Without an else, and nested, with commas in the statements.
    chosen["if without else"] = "neither";
    NV_IF_TARGET(NV_IS_HOST, (chosen["if without else"] = "host";))
    NV_IF_TARGET(NV_IS_DEVICE, (NV_IF_TARGET(NV_PROVIDES_SM_80, (const char* parts[2] = {"device", "sm_80"};
                                                                 chosen["if without else"] = parts[1];))))
    // The first query that holds, of several; none, of one.
    chosen["dispatch"] = "none";
    NV_DISPATCH_TARGET(NV_PROVIDES_SM_90, (chosen["dispatch"] = "sm_90";), NV_PROVIDES_SM_80,
                       (chosen["dispatch"] = "sm_80";), NV_IS_DEVICE, (chosen["dispatch"] = "device";), NV_IS_HOST,
                       (chosen["dispatch"] = "host";))
    chosen["dispatch of none"] = "none";
    NV_DISPATCH_TARGET(NV_NO_TARGET, (chosen["dispatch of none"] = "no target";))
    return chosen;
}
