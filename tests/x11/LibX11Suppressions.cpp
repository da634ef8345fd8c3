// libX11 unlocks a display's lock twice on its I/O-error path when the exit
// handler returns (as ours does, so that a lost X server does not end the
// process): _XIOError unlocks it, and so does the call that met the error.
// ThreadSanitizer reports that unlock as misuse; it is libX11's, harmless
// with glibc's plain mutexes, and nothing this code can change.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:libX11.so.6\n";
}

// XKeysymToString builds the name of a Unicode keysym ("U0416") in memory
// of its own that the caller is not meant to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:XKeysymToString\n";
}
