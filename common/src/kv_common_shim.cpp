// libkv_common: the name under which the services load the common system library. It
// carries no code of its own; libkv_common_sys, which it needs, provides every function.
