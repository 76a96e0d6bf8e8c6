// Common definitions of the platform HAL operation tables (libhal). A table is a record of
// operation pointers in a fixed order, addressed by word: on the device a word is a
// pointer, 4 bytes. Every operation takes its table first and returns an int32 status.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define HAL_WORD_SIZE 4
#define HAL_WORD_OFFSET(word) ((word) * HAL_WORD_SIZE)

// Pins a named slot of a table to its word.
#define HAL_PIN_SLOT(TABLE, SLOT, WORD) \
    static_assert(offsetof(TABLE, SLOT) == HAL_WORD_OFFSET(WORD), #SLOT " must sit at word " #WORD)

static_assert(sizeof(void*) == HAL_WORD_SIZE, "the tables keep their device layout: 32-bit words");

// Platform error codes of the stand-in (any non-zero status is passed on by callers).
#define HAL_ERR_NULL_PTR 0x80110001
#define HAL_ERR_INVALID_HANDLE 0x80110002
#define HAL_ERR_NO_RESOURCE 0x80110003
#define HAL_ERR_INVALID_PARAM 0x80110004
