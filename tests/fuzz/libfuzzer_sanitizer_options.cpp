// Sanitizer defaults of the libFuzzer targets (ASAN_OPTIONS still overrides
// them). The default quarantine of 256 MB kept freed blocks out of use for so
// long that every input's allocations faulted in fresh pages; at 32 MB a use
// after free is still caught while less than that has been freed since.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }
