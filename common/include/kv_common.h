/* The common system library: every public header at once. */
#ifndef KV_COMMON_H
#define KV_COMMON_H

#include "kv_ioctl_defs.h"
#include "kv_log.h"
#include "kv_mem.h"
#include "kv_mmz.h"
#include "kv_module.h"
#include "kv_proc.h"
#include "kv_stat.h"
#include "kv_sys.h"

#endif
