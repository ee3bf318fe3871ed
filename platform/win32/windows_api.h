#pragma once
// The one way into the Windows headers. Everything else in the program includes this, never
// windows.h itself: the headers' function-name macros would otherwise rename our own seam's
// names (GetFreeSpace does not even compile after them). Code here calls the A or W function
// it means by its full name.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CopyFile
#undef GetDriveType
#undef GetFreeSpace
#undef SetVolumeLabel
#undef WriteProfileString
