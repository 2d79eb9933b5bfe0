// The drivers' options beyond getParam: what each option is, the usage and help text, warnings
// for arguments that are ignored, and values that must be wholly of their option's type.
#pragma once

#include "get_param.h"

#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// An option of a program: its name without the "-", the placeholder of its value (empty for a
// flag) and what it does.
struct OptionSpec {
    std::string name;
    std::string value;
    std::string help;
    bool required = false;
};

// "Usage: <program>" and the options, those that are not required in brackets.
std::string usageLine(const std::string& program, const std::vector<OptionSpec>& options);

// With -help, --help or -h among the arguments, prints the usage line and one line per option
// on standard output and returns true.
bool printHelpIfAsked(const std::vector<OptionSpec>& options, int argc, char** argv);

// Warns on standard error of every argument that the program will not use: "WARNING: Ignoring
// unknown option <arg>" for one that starts with "-" and is neither an option of the program
// nor the value of the option before it; "WARNING: Ignoring argument <arg>, which follows no
// option" for one that follows none (a path given without its -i or -video); and "WARNING:
// Ignoring option <arg>, which has no value after it" for an option that takes a value but
// comes last.
void warnOfIgnoredArguments(const std::vector<OptionSpec>& options, int argc, char** argv);

// Prints "ERROR: Invalid value ... for option -name".
void reportBadValue(const std::string& name, const std::string& value);

// Whether the whole text reads as one T, trailing blanks allowed.
template <typename T>
bool isWholeValue(const std::string& text) {
    std::istringstream stream(text);
    T value{};
    stream >> value;
    return !stream.fail() && (stream >> std::ws).eof();
}

// getParam for the drivers' int, float and bool options, but a value that is not wholly of
// the option's type, or is below `least`, is refused with a message and false. An absent
// option keeps the variable's default.
template <typename T>
bool readParam(const std::string& name, T& var, int argc, char** argv, T least = std::numeric_limits<T>::lowest()) {
    static_assert(std::is_arithmetic_v<T>, "string options take their whole argument");
    constexpr bool isFlag = std::is_same_v<T, bool>;
    const int at = findOption(name, argc, argv, !isFlag);
    if (at == 0)
        return true;
    const bool hasValue = at + 1 < argc && !(isFlag && argv[at + 1][0] == '-');
    T value = var;
    if (getParam(name, value, argc, argv) && (!hasValue || isWholeValue<T>(argv[at + 1])) && !(value < least)) {
        var = value;
        return true;
    }
    reportBadValue(name, hasValue ? argv[at + 1] : "");
    return false;
}

// The shortest text that reads back as exactly this float ("0.5", "16.666666", "1e+06"), so
// that two values a limit tells apart never print alike.
std::string exactText(float value);
