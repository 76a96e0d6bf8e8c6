/* Debian's <cutils/properties.h>, unmodified, compiled as C against our limits. */
#include <cutils/properties.h>

_Static_assert(PROPERTY_KEY_MAX == 32, "name limit with its NUL");
_Static_assert(PROPERTY_VALUE_MAX == 92, "value limit with its NUL");

int kv_properties_c_get(const char *pszKey) {
    char szValue[PROPERTY_VALUE_MAX];
    return property_get(pszKey, szValue, "c-default");
}
