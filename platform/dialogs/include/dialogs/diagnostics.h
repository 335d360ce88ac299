// Debug trace lines and assertions. Both are active only in debug builds
// (NDEBUG not defined); release builds compile them away.
#pragma once

void AfxTrace(const char* file, int line, const char* text);
[[noreturn]] void AfxAssertFailed(const char* file, int line, const char* expression);

#ifndef NDEBUG
#define TRACE(text) AfxTrace(__FILE__, __LINE__, (text))
#define ASSERT(cond) ((cond) ? static_cast<void>(0) : AfxAssertFailed(__FILE__, __LINE__, #cond))
#else
#define TRACE(text) static_cast<void>(0)
#define ASSERT(cond) static_cast<void>(0)
#endif
