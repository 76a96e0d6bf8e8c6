// Records that more than one TV facade carries. Fields travel as int32 in declaration order.
#pragma once

#include <cstdint>

namespace android {

typedef struct {
    int32_t s32RedGain;
    int32_t s32GreenGain;
    int32_t s32BlueGain;
    int32_t s32RedOffset;
    int32_t s32GreenOffset;
    int32_t s32BlueOffset;
} KV_TV_RGB_GAIN_OFFSET_S;
static_assert(sizeof(KV_TV_RGB_GAIN_OFFSET_S) == 24, "six int32");

typedef struct {
    int32_t s32X;
    int32_t s32Y;
    int32_t s32Width;
    int32_t s32Height;
} KV_TV_RECT_S;
static_assert(sizeof(KV_TV_RECT_S) == 16, "four int32");

typedef struct {
    int32_t s32Min;
    int32_t s32Max;
    int32_t s32Default;
    int32_t s32Step;
} KV_TV_SCOPE_INFO_S;
static_assert(sizeof(KV_TV_SCOPE_INFO_S) == 16, "four int32");

}  // namespace android
