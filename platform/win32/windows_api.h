#pragma once
// The one way into windows.h: lean, without the min/max macros, and without the macros that
// would silently rename our own functions of the same names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef GetFreeSpace
#undef GetDriveType
#undef SetVolumeLabel
#undef WriteProfileString
#undef CopyFile
