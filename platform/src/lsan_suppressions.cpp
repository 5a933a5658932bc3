// Leak-checker suppressions for programs built with AddressSanitizer.
//
// Fontconfig allocates while it parses its configuration and matches fonts, and
// keeps that for the whole process; a few of those blocks are no longer
// referenced at exit and the leak checker reports them. The drawing contexts'
// text goes through fontconfig, so this file is compiled into every program and
// library that links QELPlatform (an interface source of the target): the
// checker reads the list from the program itself. Without a sanitizer the file
// is empty.
//
// Qt's X11 platform talks to the session's D-Bus, and libdbus keeps a read
// buffer for the whole process that the checker reports at exit; the programs
// that show windows on an X server (the X11 tests, the demo's) meet it.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_LSAN_SUPPRESSIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_LSAN_SUPPRESSIONS 1
#endif
#endif

#ifdef QEL_LSAN_SUPPRESSIONS
// Weak: a library that wraps a static library whole holds the definition twice.
extern "C" __attribute__((weak, visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif
