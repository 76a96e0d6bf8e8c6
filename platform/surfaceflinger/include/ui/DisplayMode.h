// A display's mode as the composer reports it.
#pragma once

#include <cstdint>

namespace android {

using PhysicalDisplayId = uint64_t;
using PixelFormat = int32_t;

enum {
    PIXEL_FORMAT_RGBA_8888 = 1,
    PIXEL_FORMAT_RGBX_8888 = 2,
    PIXEL_FORMAT_BGRA_8888 = 5,
};

namespace ui {

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
};

struct DisplayMode {
    Size resolution;
    float refreshRate = 0.0f;
};

}  // namespace ui
}  // namespace android
