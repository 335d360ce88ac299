// Texts between the class layer (UTF-8) and the system (UTF-16), and the
// attribute of every function the system calls back.
#pragma once

#include <string>
#include <string_view>

#include "dialogs/types.h"

// Callbacks handed to Windows (window and dialog procedures, thread starts)
// may be entered with a stack aligned to 4 bytes only on 32-bit x86: they
// align their own frame.
#if defined(__i386__)
#define FCC_CALLBACK __attribute__((force_align_arg_pointer))
#else
#define FCC_CALLBACK
#endif

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
