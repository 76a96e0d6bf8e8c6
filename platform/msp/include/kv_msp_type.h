/* Media SDK: the types and status conventions every family shares. */
#ifndef KV_MSP_TYPE_H
#define KV_MSP_TYPE_H

#include <stdint.h>

#ifdef __cplusplus
#define KV_MSP_ASSERT_LAYOUT(cond, msg) static_assert(cond, msg)
#else
#define KV_MSP_ASSERT_LAYOUT(cond, msg) _Static_assert(cond, msg)
#endif

/* Handles (windows, sources, casts, tracks) are 32-bit values the SDK hands out. */
typedef uint32_t KV_HANDLE;
typedef uint32_t KV_BOOL;

#ifndef KV_TRUE
#define KV_TRUE 1u
#endif
#ifndef KV_FALSE
#define KV_FALSE 0u
#endif
#ifndef KV_SUCCESS
#define KV_SUCCESS 0
#endif
#ifndef KV_FAILURE
#define KV_FAILURE (-1)
#endif
#define KV_INVALID_HANDLE 0xFFFFFFFFu

/* Every SDK status other than KV_SUCCESS has the top bit set: 0x80MMxxxx, MM the family. */
#define KV_MSP_STATUS(family, code) ((int32_t)(0x80000000u | ((uint32_t)(family) << 16) | (uint32_t)(code)))
#define KV_MSP_FAMILY_DISP 0x10u
#define KV_MSP_FAMILY_VO 0x11u
#define KV_MSP_FAMILY_PANEL 0x12u
#define KV_MSP_FAMILY_SND 0x13u
#define KV_MSP_FAMILY_RM 0x14u

#endif
