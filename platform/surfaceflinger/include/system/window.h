// The native window of a composer surface: the drawing surface writes its frames here.
#pragma once

#include <stdarg.h>
#include <stdint.h>

struct ARect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A locked buffer: bits point at height rows of stride pixels of the window's format.
struct ANativeWindow_Buffer {
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t format;
    void *bits;
    uint32_t reserved[6];
};

enum {
    NATIVE_WINDOW_SET_BUFFER_COUNT = 4,
    NATIVE_WINDOW_LOCK = 11,             // (ANativeWindow_Buffer *out, ARect *inOutDirty)
    NATIVE_WINDOW_UNLOCK_AND_POST = 12,  // ()
};

struct ANativeWindow {
    int (*perform)(struct ANativeWindow *window, int operation, ...);
};

static inline int native_window_set_buffer_count(struct ANativeWindow *window, unsigned int bufferCount) {
    return window->perform(window, NATIVE_WINDOW_SET_BUFFER_COUNT, bufferCount);
}
