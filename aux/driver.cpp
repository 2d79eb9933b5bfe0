#include "driver.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <new>
#include <system_error>

// ---- Options

namespace {

std::string optionText(const OptionSpec& option) {
    return "-" + option.name + (option.value.empty() ? "" : " <" + option.value + ">");
}

const OptionSpec* findSpec(const std::vector<OptionSpec>& options, const char* arg) {
    for (const OptionSpec& option : options)
        if (arg[0] == '-' && option.name == arg + 1)
            return &option;
    return nullptr;
}

// Whether argument i is the value of the option before it: values may start with "-".
bool isOptionValue(const std::vector<OptionSpec>& options, int i, char** argv) {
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
        asked = asked || ((arg == "-help" || arg == "--help" || arg == "-h") && !isOptionValue(options, i, argv));
    }
    if (!asked)
        return false;
    std::size_t width = 0;
    for (const OptionSpec& option : options)
        width = std::max(width, optionText(option).size());
    std::cout << usageLine(argv[0], options) << "\n";
    for (const OptionSpec& option : options)
        std::cout << "  " << std::left << std::setw(int(width) + 2) << optionText(option) << option.help << "\n";
    std::cout << std::flush;
    return true;
}

void warnOfUnknownOptions(const std::vector<OptionSpec>& options, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const bool isOption = argv[i][0] == '-';
        if (isOption && findSpec(options, argv[i]) == nullptr && !isOptionValue(options, i, argv))
            std::cerr << "WARNING: Ignoring unknown option " << argv[i] << std::endl;
        // Any argument after an option may be its value (a flag's 0 or 1, an unknown option's).
        if (!isOption && (i == 1 || argv[i - 1][0] != '-'))
            std::cerr << "WARNING: Ignoring argument " << argv[i] << ", which follows no option" << std::endl;
    }
}

void reportBadValue(const std::string& name, const std::string& value) {
    std::cerr << "ERROR: Invalid value \"" << value << "\" for option -" << name << std::endl;
}

// ---- The run

int runDriver(int (*driver)(int, char**), int argc, char** argv) {
    // A write beyond a file size limit, or to a standard output closed early, fails instead of
    // ending the run before its files are written.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // The drivers report failed loads and reads themselves, and the end of an image sequence is
    // no news: the library's own warnings would only repeat or confuse.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    try {
        return driver(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "ERROR: Out of memory" << std::endl;
    } catch (const std::system_error& e) {
        std::cerr << "ERROR: " << e.what() << std::endl;
    } catch (const cv::Exception& e) {
        // The library's allocations fail with its own exception.
        std::cerr << "ERROR: " << (e.code == cv::Error::StsNoMem ? "Out of memory" : e.err) << std::endl;
    }
    return 1;
}

namespace {

volatile std::sig_atomic_t stopSignal = 0;

// The second request, of either kind, takes the default action.
void requestStop(int signal) {
    stopSignal = signal;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace

void installStopRequest() {
    struct sigaction action = {};
    action.sa_handler = requestStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopSignal != 0; }

bool runsRepeat(int r, int repeats) { return r < repeats && (r == 0 || !stopRequested()); }

void printTimes(Timer& timer) {
    std::cout << "time: " << timer.get() * 1000.0f << " ms" << std::endl;
    std::cout << "wall time: " << timer.getWall() * 1000.0f << " ms" << std::endl;
}

// ---- Images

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

// The unsigned integer of `count` bytes at `at`, in the given byte order.
std::uint32_t readUnsigned(const uchar* at, int count, bool littleEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= std::uint32_t(at[littleEndian ? i : count - 1 - i]) << (8 * i);
    return value;
}

// The orientation tag (1 to 8) of the first image directory of a TIFF structure; 1 without one.
int tiffOrientation(const uchar* tiff, std::size_t size) {
    if (size < 8 || !(std::memcmp(tiff, "II", 2) == 0 || std::memcmp(tiff, "MM", 2) == 0))
        return 1;
    const bool little = tiff[0] == 'I';
    if (readUnsigned(tiff + 2, 2, little) != 42)
        return 1;
    const std::size_t directory = readUnsigned(tiff + 4, 4, little);
    if (directory > size - 2)
        return 1;
    const std::size_t entries = readUnsigned(tiff + directory, 2, little);
    for (std::size_t i = 0; i < entries && directory + 2 + 12 * (i + 1) <= size; ++i) {
        const uchar* entry = tiff + directory + 2 + 12 * i;
        const bool isOrientation = readUnsigned(entry, 2, little) == 0x0112 && readUnsigned(entry + 2, 2, little) == 3;
        if (isOrientation) {
            const int value = int(readUnsigned(entry + 8, 2, little));
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

// The EXIF orientation of a JPEG file (1 to 8); 1, upright, for other files and without a tag.
int exifOrientation(const std::vector<uchar>& file) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8)
        return 1;
    // Marker segments, each "FF <marker> <16-bit length>", up to the start of the scan.
    for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF;) {
        const int marker = file[at + 1];
        const std::size_t length = readUnsigned(&file[at + 2], 2, false);
        if (marker == 0xDA || length < 2 || at + 2 + length > file.size())
            break;
        const uchar* data = &file[at + 4];
        if (marker == 0xE1 && length >= 8 && std::memcmp(data, "Exif\0\0", 6) == 0)
            return tiffOrientation(data + 6, length - 8);
        at += 2 + length;
    }
    return 1;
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

}  // namespace

cv::Mat loadImage(const std::string& path, bool gray) {
    std::vector<uchar> file;
    if (!readRegularFile(path, file) || file.empty())
        return cv::Mat();
    // The decoder turns only grey and colour loads upright, not those that keep the file's
    // channels: orient both here.
    const int flags = gray ? cv::IMREAD_GRAYSCALE | cv::IMREAD_IGNORE_ORIENTATION : cv::IMREAD_UNCHANGED;
    cv::Mat image;
    try {
        image = cv::imdecode(file, flags);  // throws on some corrupt files
    } catch (const cv::Exception& e) {
        if (e.code == cv::Error::StsNoMem)
            throw;
        return cv::Mat();
    }
    if (!image.empty())
        applyOrientation(image, exifOrientation(file));
    return image;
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

// A new file beside `name`, made with the usual permissions; -1 when none can be made.
int createTemporary(const std::string& name, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = name + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the file beside its name and renames it into place: `name` is never left partly
// written, a symlink there is replaced rather than followed, and two runs never mix bytes.
bool replaceFile(const std::string& name, const std::vector<uchar>& bytes) {
    std::string temporary;
    const int fd = createTemporary(name, temporary);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    const bool closed = close(fd) == 0;
    if (written && closed && std::rename(temporary.c_str(), name.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

bool writePng(const std::string& file, const cv::Mat& image) {
    std::vector<uchar> png;
    bool written = false;
    try {
        written = cv::imencode(".png", image * 255.0, png) && replaceFile(file, png);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written)
        std::cerr << "ERROR: Could not write " << file << std::endl;
    return written;
}

}  // namespace

bool writeResults(const cv::Mat& input, const cv::Mat& result) {
    const bool inputWritten = writePng("image_input.png", input);
    const bool resultWritten = writePng("image_result.png", result);
    return inputWritten && resultWritten;
}
