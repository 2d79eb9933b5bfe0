#include "images.h"

#include "exif.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

// ---- Loading

namespace {

// The whole content of a regular file; false for anything else. Opening does not wait for a
// writer, so that a named pipe is refused rather than waited on.
bool readRegularFile(const std::string& path, std::vector<uchar>& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status = {};
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    bytes.clear();
    if (ok)
        bytes.reserve(std::size_t(status.st_size));
    uchar chunk[1 << 16];
    while (ok) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return ok;
}

// Turns an image upright as the EXIF orientation says.
void applyOrientation(cv::Mat& m, int orientation) {
    if (orientation >= 5)
        cv::transpose(m, m);
    switch (orientation) {
    case 2: case 6: cv::flip(m, m, 1); break;
    case 3: case 7: cv::flip(m, m, -1); break;
    case 4: case 8: cv::flip(m, m, 0); break;
    default: break;
    }
}

// Whether a PNG file holds grey and alpha (colour type 4), which the decoder widens to BGRA.
bool isGrayAlphaPng(const std::vector<uchar>& file) {
    const uchar signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return file.size() > 25 && std::memcmp(file.data(), signature, sizeof signature) == 0 &&
           std::memcmp(&file[12], "IHDR", 4) == 0 && file[25] == 4;
}

// Grey and alpha, the first and last channels of their BGRA widening.
cv::Mat grayAndAlpha(const cv::Mat& bgra) {
    cv::Mat pair(bgra.size(), CV_MAKETYPE(bgra.depth(), 2));
    const int fromTo[] = {0, 0, 3, 1};
    cv::mixChannels(&bgra, 1, &pair, 1, fromTo, 2);
    return pair;
}

// While it lives, standard error goes nowhere: the codec libraries print their own complaints
// about a damaged file there, and the driver says in its own words that the file cannot be read.
class QuietStandardError {
public:
    QuietStandardError() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            close(null);
    }
    ~QuietStandardError() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

cv::Mat decode(const std::vector<uchar>& file, int flags) {
    const QuietStandardError quiet;
    try {
        return cv::imdecode(file, flags);  // throws on some corrupt files
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem)
            throw;
        return cv::Mat();
    }
}

}  // namespace

cv::Mat loadImage(const std::string& path, bool gray) {
    std::vector<uchar> file;
    if (!readRegularFile(path, file) || file.empty())
        return cv::Mat();
    cv::Mat image = decode(file, cv::IMREAD_UNCHANGED);
    if (image.empty())
        return image;
    if (gray && image.depth() == CV_8U) {
        // The decoder's own grey of 8-bit samples; it would cut deeper ones to 8 bits, or keep
        // their colours, so those are turned grey here.
        image = decode(file, cv::IMREAD_GRAYSCALE | cv::IMREAD_IGNORE_ORIENTATION);
    } else if (gray) {
        convertToGray(image);
    } else if (image.channels() == 4 && isGrayAlphaPng(file)) {
        image = grayAndAlpha(image);
    }
    // The decoder turns only grey and colour loads upright, not those that keep the file's
    // channels: orient all here.
    if (!image.empty())
        applyOrientation(image, exifOrientation(file));
    return image;
}

void convertToGray(cv::Mat& m) {
    const int depth = m.depth();
    if (depth != CV_8U && depth != CV_16U && depth != CV_32F)
        convertToUnitFloat(m);
    switch (m.channels()) {
    case 2: cv::extractChannel(m, m, 0); break;
    case 3: cv::cvtColor(m, m, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(m, m, cv::COLOR_BGRA2GRAY); break;
    default: break;
    }
}

void convertToUnitFloat(cv::Mat& m) {
    double fullRange = 1.0;
    switch (m.depth()) {
    case CV_8U: fullRange = 255.0; break;
    case CV_8S: fullRange = 127.0; break;
    case CV_16U: fullRange = 65535.0; break;
    case CV_16S: fullRange = 32767.0; break;
    case CV_32S: fullRange = 2147483647.0; break;
    default: break;  // floating-point samples are taken as stored
    }
    m.convertTo(m, CV_32F, 1.0 / fullRange);
}

// ---- Limits

bool checkImageSize(int w, int h, int nc, int maxRows) {
    if (std::int64_t(w) * h * nc >= (std::int64_t(1) << 31)) {
        std::cerr << "ERROR: The image of " << w << " x " << h << " pixels with " << nc
                  << " channels is too large: the GPU code indexes at most 2147483647 values" << std::endl;
        return false;
    }
    if (h > maxRows) {
        std::cerr << "ERROR: The image of " << w << " x " << h << " pixels is too tall: the GPU code covers at most "
                  << maxRows << " rows" << std::endl;
        return false;
    }
    return true;
}

// ---- Writing

namespace {

bool writeAll(int fd, const std::vector<uchar>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// A new file beside `name`, private until it is written; -1 when none can be made.
int createTemporary(const std::string& name, std::string& temporary, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = name + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// A file written whole beside its name, to be renamed into place: `name` is never left partly
// written, a symlink there is replaced rather than followed, and two runs never mix bytes.
struct Replacement {
    std::string name;
    std::string temporary;  // empty when it could not be written
    bool moved;
};

// Writes the bytes beside `name`. The rename needs no right to the file it replaces, so a file
// the user may not write is refused here as a write into it would be; a replaced file keeps its
// permission bits.
Replacement writeBeside(const std::string& name, const std::vector<uchar>& bytes) {
    struct stat existing = {};
    const bool replaces = lstat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replaces && access(name.c_str(), W_OK) != 0)
        return {name, "", false};
    std::string temporary;
    const int fd = createTemporary(name, temporary, replaces ? 0600 : 0666);
    if (fd < 0)
        return {name, "", false};
    const bool written = writeAll(fd, bytes) && (!replaces || fchmod(fd, existing.st_mode & 0777) == 0);
    const bool closed = close(fd) == 0;
    if (written && closed)
        return {name, temporary, false};
    unlink(temporary.c_str());
    return {name, "", false};
}

// Renames the written file into place, or removes it when it cannot be.
void moveIntoPlace(Replacement& file) {
    if (file.temporary.empty())
        return;
    file.moved = std::rename(file.temporary.c_str(), file.name.c_str()) == 0;
    if (!file.moved)
        unlink(file.temporary.c_str());
}

// An exclusive flock of the working directory while it lives, which every run takes for the
// renames of its pair, so that two runs in one directory never leave the input of one beside
// the result of the other; a reader that wants a pair takes it shared. Where it cannot be taken
// (a directory that may not be read, a file system without locks), the files are still written.
class WorkingDirectoryLock {
public:
    WorkingDirectoryLock() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~WorkingDirectoryLock() {
        if (fd_ >= 0)
            close(fd_);  // releases the lock
    }
    WorkingDirectoryLock(const WorkingDirectoryLock&) = delete;
    WorkingDirectoryLock& operator=(const WorkingDirectoryLock&) = delete;

private:
    int fd_;
};

// The library's conversion to 8 bits turns +infinity and NaN into 0: saturate the one, and
// make the other 0 on purpose. A grey image with alpha is written as BGRA, which PNG holds.
cv::Mat as8Bit(const cv::Mat& unitFloat) {
    cv::Mat scaled = unitFloat * 255.0;
    cv::patchNaNs(scaled, 0.0);
    scaled = cv::min(scaled, 255.0);
    if (scaled.channels() == 2) {
        cv::Mat bgra(scaled.size(), CV_32FC4);
        const int fromTo[] = {0, 0, 0, 1, 0, 2, 1, 3};
        cv::mixChannels(&scaled, 1, &bgra, 1, fromTo, 4);
        scaled = bgra;
    }
    cv::Mat eight;
    scaled.convertTo(eight, CV_8U);
    return eight;
}

// The image as PNG bytes, written beside `file`.
Replacement writePngBeside(const std::string& file, const cv::Mat& image) {
    std::vector<uchar> png;
    try {
        if (cv::imencode(".png", as8Bit(image), png))
            return writeBeside(file, png);
    } catch (const cv::Exception&) {
    }
    return {file, "", false};
}

}  // namespace

bool writeResults(const cv::Mat& input, const cv::Mat& result) {
    Replacement files[] = {writePngBeside("image_input.png", input), writePngBeside("image_result.png", result)};
    {
        const WorkingDirectoryLock lock;
        for (Replacement& file : files)
            moveIntoPlace(file);
    }
    bool allMoved = true;
    for (const Replacement& file : files) {
        if (!file.moved)
            std::cerr << "ERROR: Could not write " << file.name << std::endl;
        allMoved = allMoved && file.moved;
    }
    return allMoved;
}
