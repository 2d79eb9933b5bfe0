#include "driver.h"

#include <opencv2/highgui.hpp>

void showImage(std::string title, const cv::Mat& mat, int x, int y) {
    // GUI_NORMAL: Qt's default window adds a toolbar and grows wider than the image.
    cv::namedWindow(title, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(title, x, y);
    cv::imshow(title, mat);
}
