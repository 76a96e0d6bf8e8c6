/* Media SDK: every family at once. */
#ifndef KV_MSP_H
#define KV_MSP_H

#include "kv_msp_type.h"
#include "kv_tde2.h"
#include "kv_unf_disp.h"
#include "kv_unf_panel.h"
#include "kv_unf_rm.h"
#include "kv_unf_sound.h"
#include "kv_unf_video.h"
#include "kv_unf_vo.h"

#endif
