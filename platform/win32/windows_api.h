// <windows.h> for the Win32 layer. Its ANSI/Unicode macros share names with the platform
// interface's functions, so those macros go; the layer calls the A functions by their own names.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DialogBoxParam
#undef GetDlgItemText
#undef SetDlgItemText
