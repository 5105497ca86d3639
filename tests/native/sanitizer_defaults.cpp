// Linked into every program of the sanitized build. The runtimes ask for
// these before reading ASAN_OPTIONS and UBSAN_OPTIONS, which still override
// them. A finding aborts the program, so a test that expects one of the
// export's exit codes (1 among them) cannot pass on a sanitizer's exit.
extern "C" const char* __asan_default_options() { return "abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }
