// Where a source line stands that a test expects in a report: found by the marker the source
// carries on that line, so that lines added above it change nothing.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

// The number of the one line of a file of the source tree (the test binary defines SOURCE_DIR)
// that holds `marker`; throws unless exactly one does.
inline int markedLine(const std::string& file, const std::string& marker) {
    std::ifstream source(std::string(SOURCE_DIR) + "/" + file);
    int found = 0;
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.find(marker) != std::string::npos) {
            if (found != 0)
                throw std::runtime_error(file + " has more than one line with " + marker);
            found = number;
        }
    }
    if (found == 0)
        throw std::runtime_error(file + " has no line with " + marker);
    return found;
}

// The line of the GPU check that a file marks "// <name> check", such as "allocation".
inline int checkLine(const std::string& file, const std::string& name) {
    return markedLine(file, "cuda_check(__FILE__, __LINE__);  // " + name + " check");
}
