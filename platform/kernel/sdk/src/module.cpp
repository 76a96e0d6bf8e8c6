// The SDK's driver module: loading it loads libkv_sdk_sim (a needed library of the
// module), whose drivers register themselves.
