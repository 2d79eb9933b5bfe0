#include "frame_source.h"

#include "images.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <new>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// ---- Camera 0

// A camera often delivers a few empty frames while it starts, or drops one.
constexpr int cameraReadAttempts = 20;
constexpr auto cameraRetryDelay = std::chrono::milliseconds(50);

class Camera : public FrameSource {
public:
    bool open() {
        capture_.open(0, cv::CAP_V4L2);  // the first webcam, through the kernel's video interface
        if (!capture_.isOpened())
            return false;
        capture_.set(cv::CAP_PROP_FRAME_WIDTH, 640);
        capture_.set(cv::CAP_PROP_FRAME_HEIGHT, 480);
        return true;
    }

    bool read(cv::Mat& frame) override {
        for (int attempt = 0; !(capture_.read(frame) && !frame.empty()); ++attempt) {
            if (attempt + 1 >= cameraReadAttempts)
                return false;
            std::this_thread::sleep_for(cameraRetryDelay);
        }
        return true;
    }

private:
    cv::VideoCapture capture_;
};

// ---- A single image: one frame

class StillImage : public FrameSource {
public:
    explicit StillImage(cv::Mat image) : image_(std::move(image)) {}

    bool read(cv::Mat& frame) override {
        frame = image_;
        image_ = cv::Mat();
        return !frame.empty();
    }

private:
    cv::Mat image_;
};

// ---- An image sequence: the numbered files of a pattern such as "frames/%03d.png"

// The pattern's one field "%d", "%<width>d" or "%0<width>d" and the text around it.
struct SequencePattern {
    std::string head, tail;
    std::size_t width = 0;
    char pad = ' ';
    bool valid = false;
};

SequencePattern parsePattern(const std::string& pattern) {
    SequencePattern p;
    const std::size_t percent = pattern.find('%');
    std::size_t end = percent + 1;
    while (end < pattern.size() && end - percent <= 2 && std::isdigit(static_cast<unsigned char>(pattern[end])))
        ++end;
    if (percent == std::string::npos || end >= pattern.size() || pattern[end] != 'd' ||
        pattern.find('%', end) != std::string::npos)
        return p;
    p.head = pattern.substr(0, percent);
    p.tail = pattern.substr(end + 1);
    p.width = end > percent + 1 ? std::stoul(pattern.substr(percent + 1, end - percent - 1)) : 0;
    p.pad = pattern[percent + 1] == '0' ? '0' : ' ';
    p.valid = true;
    return p;
}

std::string fileOf(const SequencePattern& p, int index) {
    std::string number = std::to_string(index);
    if (number.size() < p.width)
        number.insert(0, p.width - number.size(), p.pad);
    return p.head + number + p.tail;
}

// The number of a file name of the sequence's directory, or -1 when the name is none of the
// sequence's.
int numberOf(const std::string& name, const std::string& head, const std::string& tail) {
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    const bool number = digits.size() <= 9 && digits.find_first_not_of(" 0123456789") == std::string::npos &&
                        std::isdigit(static_cast<unsigned char>(digits.back()));
    return number ? std::stoi(digits) : -1;
}

// The first file of the sequence numbered above `index` that exists; empty when there is none.
std::string laterFile(const SequencePattern& p, int index) {
    const std::size_t slash = p.head.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : p.head.substr(0, slash + 1);
    const std::string head = slash == std::string::npos ? p.head : p.head.substr(slash + 1);
    if (p.tail.find('/') != std::string::npos)
        return "";
    int first = INT_MAX;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const int number = numberOf(entry.path().filename().string(), head, p.tail);
        if (number > index && number < first)
            first = number;
    }
    return first == INT_MAX ? "" : fileOf(p, first);
}

// Each file is loaded on its own, at its own size, channel count and depth; the sequence starts
// at number 0 or, without that file, at 1, and ends before the first number without a file.
class ImageSequence : public FrameSource {
public:
    ImageSequence(SequencePattern pattern, bool gray) : pattern_(std::move(pattern)), gray_(gray) {}

    bool open() {
        next_ = fs::exists(fileOf(pattern_, 0)) ? 0 : 1;
        return fs::exists(fileOf(pattern_, next_));
    }

    bool read(cv::Mat& frame) override {
        const std::string file = fileOf(pattern_, next_);
        if (!fs::exists(file)) {
            const std::string later = laterFile(pattern_, next_);
            if (!later.empty())
                std::cerr << "WARNING: The sequence has no frame " << file << "; the run ends with the frame before "
                          << "it, leaving out the frames from " << later << " on" << std::endl;
            return false;
        }
        frame = loadImage(file, gray_);
        if (frame.empty()) {
            if (framesRead_ > 0)
                std::cerr << "WARNING: Could not read the frame " << file << "; the run ends with the frame before it"
                          << std::endl;
            failedFile_ = file;
            return false;
        }
        ++next_;
        ++framesRead_;
        return true;
    }

    std::string firstFrameFailure() const override {
        return failedFile_.empty() ? FrameSource::firstFrameFailure() : "Could not read the frame " + failedFile_;
    }

private:
    SequencePattern pattern_;
    bool gray_;
    int next_ = 0;
    int framesRead_ = 0;
    std::string failedFile_;
};

// ---- A video file, decoded by FFmpeg's libraries

// Every frame is converted at its own size, so that a stream whose size changes is followed.
// The file is given as a file: FFmpeg takes a name such as "pipe:0" or "concat:a|b" for a
// protocol, and a file that names others may use files only.
class VideoFile : public FrameSource {
    static constexpr int scalerAlignment = 64;

public:
    ~VideoFile() override {
        sws_freeContext(scaler_);
        av_frame_free(&picture_);
        av_packet_free(&packet_);
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
    }

    bool open(const std::string& path) {
        av_log_set_level(AV_LOG_QUIET);  // our own lines say what went wrong
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = avformat_open_input(&format_, ("file:" + path).c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0 || avformat_find_stream_info(format_, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0)
            return false;
        decoder_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        picture_ = av_frame_alloc();
        if (decoder_ == nullptr || packet_ == nullptr || picture_ == nullptr)
            throw std::bad_alloc();
        const AVStream* stream = format_->streams[stream_];
        rotation_ = displayRotation(stream);
        return avcodec_parameters_to_context(decoder_, stream->codecpar) >= 0 &&
               avcodec_open2(decoder_, codec, nullptr) >= 0;
    }

    bool read(cv::Mat& frame) override {
        while (true) {
            const int received = avcodec_receive_frame(decoder_, picture_);
            if (received == 0)
                return convert(frame);
            if (received != AVERROR(EAGAIN))
                return false;  // the end of the stream, or a decoder that cannot go on
            if (av_read_frame(format_, packet_) < 0) {
                avcodec_send_packet(decoder_, nullptr);  // no more packets: the decoder hands out what it holds
                continue;
            }
            if (packet_->stream_index == stream_)
                avcodec_send_packet(decoder_, packet_);  // a packet that does not decode is passed over
            av_packet_unref(packet_);
        }
    }

private:
    // Clockwise degrees (0, 90, 180 or 270) by which the stream asks to be turned for display.
    static int displayRotation(const AVStream* stream) {
        const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        if (matrix == nullptr)
            return 0;
        const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        return (int(std::lround(-counterClockwise / 90.0)) % 4 + 4) % 4 * 90;
    }

    bool convert(cv::Mat& frame) {
        const int w = picture_->width;
        const int h = picture_->height;
        scaler_ = sws_getCachedContext(scaler_, w, h, AVPixelFormat(picture_->format), w, h, AV_PIX_FMT_BGR24,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler_ == nullptr)
            return false;
        // The scaler writes whole vectors, past the end of a row and of the last one: rows of
        // aligned length and one row more give it room.
        const int rowBytes = (3 * w + scalerAlignment - 1) / scalerAlignment * scalerAlignment;
        const cv::Mat buffer(h + 1, rowBytes, CV_8UC1);
        uint8_t* const planes[] = {buffer.data};
        const int strides[] = {rowBytes};
        sws_scale(scaler_, picture_->data, picture_->linesize, 0, h, planes, strides);
        frame = buffer(cv::Rect(0, 0, 3 * w, h)).reshape(3);
        av_frame_unref(picture_);
        if (rotation_ != 0)
            cv::rotate(frame, frame, rotation_ == 90 ? cv::ROTATE_90_CLOCKWISE
                                     : rotation_ == 180 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
        return true;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* picture_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    int rotation_ = 0;
};

// Only a regular file is read, as the gradient program reads its image: a named pipe or a
// device would hold the run while it waits for a writer, or never end.
std::unique_ptr<FrameSource> openFile(const std::string& path, bool gray) {
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return nullptr;
    if (cv::haveImageReader(path))
        return std::make_unique<StillImage>(loadImage(path, gray));  // one that does not decode has no frame
    auto video = std::make_unique<VideoFile>();
    if (video->open(path))
        return video;
    return nullptr;
}

}  // namespace

std::unique_ptr<FrameSource> openFrameSource(bool fromVideo, const std::string& path, bool gray) {
    if (!fromVideo) {
        auto camera = std::make_unique<Camera>();
        if (camera->open())
            return camera;
        std::cerr << "ERROR: Could not open camera" << std::endl;
        return nullptr;
    }
    std::error_code error;
    std::unique_ptr<FrameSource> source;
    if (fs::exists(path, error)) {
        source = openFile(path, gray);
    } else if (const SequencePattern pattern = parsePattern(path); pattern.valid) {
        auto sequence = std::make_unique<ImageSequence>(pattern, gray);
        if (sequence->open())
            source = std::move(sequence);
    }
    if (source == nullptr)
        std::cerr << "ERROR: Could not open video " << path << std::endl;
    return source;
}
