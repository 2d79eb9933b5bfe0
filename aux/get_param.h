// Command-line options: "-name value"; the last occurrence wins.
#pragma once

#include <sstream>
#include <string>

// Index of the argument "-name" that decides the option, scanning from the last argument
// down to 1; 0 when there is none. An option that must have a value is passed over in the
// last position.
int findOption(const std::string& name, int argc, char** argv, bool needsValue);

// Reads the value of option `name` into `var` with formatted extraction. True when the
// variable was set; false, with `var` untouched, when the option is absent.
template <typename T>
bool getParam(std::string param, T& var, int argc, char** argv) {
    const int at = findOption(param, argc, argv, true);
    if (at == 0)
        return false;
    std::istringstream value(argv[at + 1]);
    value >> var;
    return !value.fail();
}

// A string option takes its whole argument, blanks included.
template <>
bool getParam<std::string>(std::string param, std::string& var, int argc, char** argv);

// A bool option alone, last, or followed by another option means true; otherwise its value
// is read as 0 or 1.
template <>
bool getParam<bool>(std::string param, bool& var, int argc, char** argv);
