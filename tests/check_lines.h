// Where the GPU checks stand in a source file: the exact GPU error reports name their lines.
#pragma once

#include <fstream>
#include <string>
#include <vector>

// Lines of the checks `cuda_check(__FILE__, __LINE__)` in a file of the source tree
// (the test binary defines SOURCE_DIR), in order.
inline std::vector<int> checkLines(const std::string& file) {
    std::ifstream source(std::string(SOURCE_DIR) + "/" + file);
    std::vector<int> lines;
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.find("cuda_check(__FILE__, __LINE__)") != std::string::npos)
            lines.push_back(number);
    }
    return lines;
}
