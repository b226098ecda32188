// AddressSanitizer builds only: the defaults every program that loads the GL driver runs with.
//
// The leak checker keeps its own record of each thread's dynamic thread-local blocks (those
// of libraries loaded at run time: the driver, its LLVM) by watching __tls_get_addr. When a
// block happens to start 16 bytes past a page boundary it takes it for an old C library's
// layout, reads a "header" in front of the block, and records a range made of whatever
// lies there. At exit, after every test has passed, it scans that range and crashes
// ("Tracer caught signal 11"). Where a block lands depends on the order of the heap's
// allocations, so the crash came and went from build to build.
//
// Without that record nothing is lost: the blocks are heap allocations the thread's own
// structures point to, so what they hold is still reachable and leaks are still found.
// ASAN_OPTIONS given at run time are read after these defaults and can set the flag back.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
