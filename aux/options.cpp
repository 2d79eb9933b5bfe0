/*
 * Turns a program's table of options into its usage line, help text and warnings about arguments,
 * and formats bad-value errors and exact floats. Options are looked up by exact name, and the
 * argument right after an option that takes a value counts as that value even if it starts with
 * "-". Help and warnings share this rule, so a value that looks like an option sets off neither.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <iomanip>
#include <iostream>

namespace {

std::string optionText(const OptionSpec& option) {
    return "-" + option.name + (option.value.empty() ? "" : " <" + option.value + ">");
}

// The result points into `options`, so it is good only while that vector lives unchanged. An empty
// argument fails the "-" test first, which keeps `arg + 1` from pointing past its terminator.
const OptionSpec* findSpec(const std::vector<OptionSpec>& options, const char* arg) {
    for (const OptionSpec& option : options)
        if (arg[0] == '-' && option.name == arg + 1)
            return &option;
    return nullptr;
}

// Whether argument i is the value of the option before it: values may start with "-".
bool isOptionValue(const std::vector<OptionSpec>& options, int i, char** argv) {
    // From 2 on, because argv[0] is the program's name and never an option.
    const OptionSpec* before = i > 1 ? findSpec(options, argv[i - 1]) : nullptr;
    return before != nullptr && !before->value.empty();
}

}  // namespace

std::string usageLine(const std::string& program, const std::vector<OptionSpec>& options) {
    std::string line = "Usage: " + program;
    for (const OptionSpec& option : options)
        line += option.required ? " " + optionText(option) : " [" + optionText(option) + "]";
    return line;
}

bool printHelpIfAsked(const std::vector<OptionSpec>& options, int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // After an option that takes a value, "-h" is that value, such as a file of that name, and
        // asks for no help.
        asked = asked || ((arg == "-help" || arg == "--help" || arg == "-h") && !isOptionValue(options, i, argv));
    }
    if (!asked)
        return false;
    // The longest option text sets the column: with "-sigma <x>", 10 characters, every help text
    // starts 12 characters after the indent.
    std::size_t width = 0;
    for (const OptionSpec& option : options)
        width = std::max(width, optionText(option).size());
    std::cout << usageLine(argv[0], options) << "\n";
    for (const OptionSpec& option : options)
        std::cout << "  " << std::left << std::setw(int(width) + 2) << optionText(option) << option.help << "\n";
    std::cout << std::flush;
    return true;
}

void warnOfIgnoredArguments(const std::vector<OptionSpec>& options, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const bool isOption = argv[i][0] == '-';
        const OptionSpec* spec = isOption ? findSpec(options, argv[i]) : nullptr;
        if (isOption && spec == nullptr && !isOptionValue(options, i, argv))
            std::cerr << "WARNING: Ignoring unknown option " << argv[i] << std::endl;
        // getParam passes over an option that takes a value but has none after it.
        if (spec != nullptr && !spec->value.empty() && i == argc - 1 && !isOptionValue(options, i, argv))
            std::cerr << "WARNING: Ignoring option " << argv[i] << ", which has no value after it" << std::endl;
        // Any argument after an option may be its value (a flag's 0 or 1, an unknown option's).
        if (!isOption && (i == 1 || argv[i - 1][0] != '-'))
            std::cerr << "WARNING: Ignoring argument " << argv[i] << ", which follows no option" << std::endl;
    }
}

void reportBadValue(const std::string& name, const std::string& value) {
    std::cerr << "ERROR: Invalid value \"" << value << "\" for option -" << name << std::endl;
}

std::string exactText(float value) {
    char text[32];
    // to_chars writes no terminating zero, so the string must be built up to `end.ptr`. The
    // shortest form of any float fits well within 32 characters.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}
