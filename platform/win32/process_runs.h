#pragma once
// Starting the system's tools and waiting for them with a limit.
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/system_tools.h"

namespace kmp::platform::win32 {

// CreateProcessW of `program` with `arguments` (quoted by the caller, no shell) inside a job
// object, no window, output discarded; past `limit` the job ends, the whole process tree with it.
ToolRun RunInJob(const std::filesystem::path& program, const std::wstring& arguments, std::chrono::milliseconds limit);

// ShellExecuteExA of `file` with `verb` (null: the default verb), hidden; past `limit` the
// process is ended.
ToolRun RunShellExecute(const std::filesystem::path& file, const char* verb, std::chrono::milliseconds limit);

// Where the 64-bit system's own tools are for this program: a 32-bit program on 64-bit Windows
// is redirected from System32 to SysWOW64, which has no diskpart.exe, and reaches the real
// one through "Sysnative".
std::filesystem::path NativeToolFolder();

// A command-line argument quoted for CreateProcess's parsing.
std::wstring QuotedArgument(const std::wstring& argument);

}  // namespace kmp::platform::win32
