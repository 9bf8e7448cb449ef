// Hooks that the sanitizer runtimes read at start; in other builds they are never called.
//
// Fontconfig, as pango 1.50 drives it, keeps some patterns it never frees, which
// LeakSanitizer would report at the end of every run that draws a ticket. Pango also loads
// the font configuration on a thread of its own; fontconfig and glib are not built for
// ThreadSanitizer, so their own synchronisation is invisible to it and shows as races.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango-1.0.so\n"
           "race:libpangoft2-1.0.so\n";
}
