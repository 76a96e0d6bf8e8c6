/* The device's property limits, for <cutils/properties.h>. Both sizes include the NUL. */
#ifndef KV_SYS_SYSTEM_PROPERTIES_H
#define KV_SYS_SYSTEM_PROPERTIES_H

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92

#endif /* KV_SYS_SYSTEM_PROPERTIES_H */
