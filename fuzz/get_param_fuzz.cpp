// getParam of all four types, and the drivers' readParam, over arbitrary argument vectors.
// The input is split on NUL bytes: the first piece is the option name, the rest are the
// arguments, the first of them the program name.
#include "aux.h"
#include "options.h"
#include "fuzz_check.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Arguments {
    std::string name;
    std::vector<std::string> texts;
    std::vector<char*> argv;
    int argc() const { return int(argv.size()); }
};

constexpr std::size_t maxArguments = 64;

Arguments split(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += char(data[i]);
    }
    Arguments args;
    args.name = pieces[0];
    args.texts.assign(pieces.begin() + 1, pieces.begin() + std::ptrdiff_t(std::min(pieces.size(), maxArguments)));
    if (args.texts.empty())
        args.texts.push_back("program");
    for (std::string& text : args.texts)
        args.argv.push_back(text.data());
    return args;
}

// findOption on a copy of the argument texts.
int optionIndex(const std::string& name, std::vector<std::string> texts, bool needsValue) {
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    return findOption(name, int(argv.size()), argv.data(), needsValue);
}

// The index that decides the option, checked against the option rules as properties of the
// answer: it is 0 or an argument that is exactly "-name", with a value after it when one is
// needed; no argument that could decide comes after it (the last occurrence wins); the program
// name never counts; an occurrence added at the end decides, unless it needs a value and has
// none, when it counts as any other last argument; one added before changes only the index.
int decidingIndex(const Arguments& args, bool needsValue) {
    const std::string option = "-" + args.name;
    const int argc = args.argc();
    const int at = optionIndex(args.name, args.texts, needsValue);
    const int lastCandidate = needsValue ? argc - 2 : argc - 1;
    FUZZ_REQUIRE(at == 0 || (at >= 1 && at <= lastCandidate), "index %d of %d arguments", at, argc);
    FUZZ_REQUIRE(at == 0 || args.texts[at] == option, "argument %d is not %s", at, option.c_str());
    for (int i = at + 1; i <= lastCandidate; ++i)
        FUZZ_REQUIRE(args.texts[i] != option, "%s at %d comes after %d", option.c_str(), i, at);

    std::vector<std::string> renamed = args.texts;
    renamed[0] = option;
    FUZZ_REQUIRE(optionIndex(args.name, renamed, needsValue) == at, "the program name counted");

    std::vector<std::string> withValue = args.texts;
    withValue.insert(withValue.end(), {option, "1"});
    FUZZ_REQUIRE(optionIndex(args.name, withValue, needsValue) == argc, "an added last %s", option.c_str());

    std::vector<std::string> bare = args.texts, plain = args.texts;
    bare.push_back(option);
    plain.push_back("value");
    const int bareAt = optionIndex(args.name, bare, needsValue);
    FUZZ_REQUIRE(bareAt == (needsValue ? optionIndex(args.name, plain, needsValue) : argc), "a bare last %s",
                 option.c_str());

    std::vector<std::string> earlier = args.texts;
    earlier.insert(earlier.begin() + 1, {option, "1"});
    FUZZ_REQUIRE(optionIndex(args.name, earlier, needsValue) == (at == 0 ? 1 : at + 2), "an added first %s",
                 option.c_str());
    return at;
}

bool onlyBlanks(const char* text) {
    return std::string(text).find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// A decimal int read the C way: whether a number starts the text, its value, and whether
// only blanks follow it.
struct IntText {
    bool number = false;
    bool whole = false;
    int value = 0;
};

IntText readInt(const char* text) {
    IntText result;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    result.number = end != text && errno == 0 && value >= INT_MIN && value <= INT_MAX;
    result.whole = result.number && onlyBlanks(end);
    result.value = int(value);
    return result;
}

// A decimal float read the C way; `plain` when the whole text is one ordinary decimal
// number that needs no hexadecimal, infinity or NaN syntax and neither overflows nor
// underflows.
struct FloatText {
    bool number = false;
    bool plain = false;
    float value = 0.0f;
    const char* end = nullptr;
};

FloatText readFloat(const char* text) {
    FloatText result;
    char* end = nullptr;
    errno = 0;
    result.value = std::strtof(text, &end);
    result.end = end;
    result.number = end != text;
    result.plain = result.number && errno == 0 && std::isfinite(result.value) &&
                   std::string(text).find_first_of("xXiInN") == std::string::npos;
    return result;
}

void checkString(const Arguments& args) {
    const std::string untouched = "\x01untouched";
    std::string var = untouched;
    const bool set = getParam<std::string>(args.name, var, args.argc(), const_cast<char**>(args.argv.data()));
    const int at = decidingIndex(args, true);
    if (at == 0 || onlyBlanks(args.argv[at + 1])) {
        FUZZ_REQUIRE(!set && var == untouched, "string option without a value");
        return;
    }
    FUZZ_REQUIRE(set && var == args.texts[at + 1], "string value from argument %d", at + 1);
}

void checkInt(const Arguments& args) {
    const int untouched = -424242;
    int var = untouched;
    const bool set = getParam<int>(args.name, var, args.argc(), const_cast<char**>(args.argv.data()));
    const int at = decidingIndex(args, true);
    if (at == 0) {
        FUZZ_REQUIRE(!set && var == untouched, "absent int option");
        return;
    }
    const IntText text = readInt(args.argv[at + 1]);
    FUZZ_REQUIRE(set == text.number, "int result %d for \"%s\"", int(set), args.argv[at + 1]);
    FUZZ_REQUIRE(!set || var == text.value, "int %d for \"%s\"", var, args.argv[at + 1]);
}

void checkFloat(const Arguments& args) {
    const float untouched = -4242.5f;
    float var = untouched;
    const bool set = getParam<float>(args.name, var, args.argc(), const_cast<char**>(args.argv.data()));
    const int at = decidingIndex(args, true);
    if (at == 0) {
        FUZZ_REQUIRE(!set && var == untouched, "absent float option");
        return;
    }
    const FloatText text = readFloat(args.argv[at + 1]);
    FUZZ_REQUIRE(!set || (std::isfinite(var) && text.number), "float %g for \"%s\"", var, args.argv[at + 1]);
    if (text.plain && *text.end == '\0')
        FUZZ_REQUIRE(set && var == text.value, "float %g for \"%s\"", var, args.argv[at + 1]);
}

void checkBool(const Arguments& args, bool untouched) {
    bool var = untouched;
    const bool set = getParam<bool>(args.name, var, args.argc(), const_cast<char**>(args.argv.data()));
    const int at = decidingIndex(args, false);
    if (at == 0) {
        FUZZ_REQUIRE(!set && var == untouched, "absent bool option");
        return;
    }
    if (at == args.argc() - 1 || args.argv[at + 1][0] == '-') {
        FUZZ_REQUIRE(set && var, "bool option alone");
        return;
    }
    const IntText text = readInt(args.argv[at + 1]);
    const bool zeroOrOne = text.number && (text.value == 0 || text.value == 1);
    FUZZ_REQUIRE(set == zeroOrOne, "bool result %d for \"%s\"", int(set), args.argv[at + 1]);
    FUZZ_REQUIRE(!set || var == (text.value == 1), "bool %d for \"%s\"", int(var), args.argv[at + 1]);
}

// readParam: an absent option keeps the default; a value must be wholly of the type, and a
// refused one keeps the default too.
void checkReadInt(const Arguments& args) {
    const int untouched = -424242;
    int var = untouched;
    const bool ok = readParam<int>(args.name, var, args.argc(), const_cast<char**>(args.argv.data()));
    const int at = decidingIndex(args, true);
    if (at == 0) {
        FUZZ_REQUIRE(ok && var == untouched, "absent int option read");
        return;
    }
    const IntText text = readInt(args.argv[at + 1]);
    FUZZ_REQUIRE(ok == text.whole, "int read %d for \"%s\"", int(ok), args.argv[at + 1]);
    FUZZ_REQUIRE(ok ? var == text.value : var == untouched, "int read %d for \"%s\"", var, args.argv[at + 1]);
}

void checkReadFloat(const Arguments& args) {
    const float untouched = -4242.5f;
    float var = untouched;
    const bool ok = readParam<float>(args.name, var, args.argc(), const_cast<char**>(args.argv.data()));
    const int at = decidingIndex(args, true);
    if (at == 0) {
        FUZZ_REQUIRE(ok && var == untouched, "absent float option read");
        return;
    }
    const FloatText text = readFloat(args.argv[at + 1]);
    const bool whole = text.number && onlyBlanks(text.end);
    if (!ok) {
        FUZZ_REQUIRE(var == untouched, "refused float changed to %g", var);
        FUZZ_REQUIRE(!(text.plain && whole), "float \"%s\" refused", args.argv[at + 1]);
        return;
    }
    FUZZ_REQUIRE(whole && std::isfinite(var) && var == text.value, "float read %g for \"%s\"", var,
                 args.argv[at + 1]);
}

void checkReadBool(const Arguments& args, bool untouched) {
    bool var = untouched;
    const bool ok = readParam<bool>(args.name, var, args.argc(), const_cast<char**>(args.argv.data()));
    const int at = decidingIndex(args, false);
    if (at == 0) {
        FUZZ_REQUIRE(ok && var == untouched, "absent bool option read");
        return;
    }
    if (at == args.argc() - 1 || args.argv[at + 1][0] == '-') {
        FUZZ_REQUIRE(ok && var, "bool option alone read");
        return;
    }
    const IntText text = readInt(args.argv[at + 1]);
    const bool zeroOrOne = text.whole && (text.value == 0 || text.value == 1);
    FUZZ_REQUIRE(ok == zeroOrOne, "bool read %d for \"%s\"", int(ok), args.argv[at + 1]);
    FUZZ_REQUIRE(ok ? var == (text.value == 1) : var == untouched, "bool read %d", int(var));
}

}  // namespace

// readParam reports every refused value on std::cerr: a stream without a buffer drops them,
// while findings still reach stderr.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Arguments args = split(data, size);
    const std::vector<std::string> before = args.texts;
    checkString(args);
    checkInt(args);
    checkFloat(args);
    checkBool(args, false);
    checkBool(args, true);
    checkReadInt(args);
    checkReadFloat(args);
    checkReadBool(args, false);
    checkReadBool(args, true);
    FUZZ_REQUIRE(args.texts == before, "the arguments were changed");
    return 0;
}
