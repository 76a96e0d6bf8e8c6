// The virtual-input driver module: loading it loads libkv_vinput_sim (a needed library of
// the module), whose driver registers itself.
