#include "exif.h"

#include <cstdint>
#include <cstring>

namespace {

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

}  // namespace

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

