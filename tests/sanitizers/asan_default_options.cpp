// Sanitizer defaults of the test programs in the sanitizer build (ASAN_OPTIONS
// still overrides them). Mesa's GL driver is loaded with dlopen and unloaded
// when a GL test ends; the sanitizer's __tls_get_addr hook kept the driver's
// thread-local blocks in its own list, and LeakSanitizer's thread tracer,
// walking that list at exit, crashed on the stale entries ("Tracer caught
// signal 11") after the tests had passed. Without the hook there is no such list.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
