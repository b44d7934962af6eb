// The libraries' one assertion reporter. A report names the failed expression, the source file and the line.
// By default it goes to standard error and the caller then returns safely instead of going on; a test installs
// its own handler so that an unexpected report fails the test.
#ifndef TVCRT_TV_ASSERT_H
#define TVCRT_TV_ASSERT_H

typedef void (*TV_AssertHandler)(const char* expression, const char* file, int line);

// Reports one failed assertion through the installed handler.
void TV_AssertReport(const char* expression, const char* file, int line);

// Installs a handler (null restores the standard-error report) and returns the one it replaces.
TV_AssertHandler TV_SetAssertHandler(TV_AssertHandler handler);

// TV_ASSERT(cond, "tv_extension") evaluates to cond; when cond is false the report is made first.
// Written as `if (!TV_ASSERT(p != NULL, kFile)) return ...;` the expression text is exactly what the code says.
#define TV_ASSERT(cond, file) ((cond) ? true : (TV_AssertReport(#cond, (file), __LINE__), false))
#define TV_ASSERT_TEXT(cond, text, file) ((cond) ? true : (TV_AssertReport((text), (file), __LINE__), false))

#endif  // TVCRT_TV_ASSERT_H
