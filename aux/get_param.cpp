/*
 * Every lookup goes through one backward scan of argv, whose index the string and bool readers use
 * to find the value in the next argument.
 */
#include "get_param.h"

int findOption(const std::string& name, int argc, char** argv, bool needsValue) {
    for (int i = argc - 1; i >= 1; --i) {
        const bool matches = argv[i][0] == '-' && name == argv[i] + 1;
        // For "-n 3 -n", a needed value makes the scan skip index 3 and return 1, so argv[at + 1]
        // exists for callers.
        if (matches && !(needsValue && i == argc - 1))
            return i;
    }
    return 0;
}

template <>
bool getParam<std::string>(std::string param, std::string& var, int argc, char** argv) {
    const int at = findOption(param, argc, argv, true);
    if (at == 0)
        return false;
    const std::string value = argv[at + 1];
    if (value.find_first_not_of(" \t\n\v\f\r") == std::string::npos)
        return false;  // an empty or blank value is no value
    var = value;
    return true;
}

template <>
bool getParam<bool>(std::string param, bool& var, int argc, char** argv) {
    const int at = findOption(param, argc, argv, false);
    if (at == 0)
        return false;
    // A value starting with "-" counts as the next option, so "-1" also gives true.
    if (at == argc - 1 || argv[at + 1][0] == '-') {
        var = true;
        return true;
    }
    std::istringstream value(argv[at + 1]);
    // Extraction stores even when it fails: "2" sets true and returns false, so readParam passes a
    // copy.
    value >> var;
    return !value.fail();
}
