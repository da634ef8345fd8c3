// What ThreadSanitizer is to overlook in these tests, built into the test
// program so that every way of running it agrees.
//
// libX11 unlocks a display's lock once more than it locked it when a call
// meets a broken connection and the per-display exit handler returns (as
// X11Connection's does, to keep the process alive). Every call on one
// connection is already serialised by X11Connection's own lock, so nothing
// else can hold Xlib's lock at that moment.
extern "C" const char* __tsan_default_suppressions() {
    return "mutex:libX11.so\n";
}
