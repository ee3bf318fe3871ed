#pragma once
// The software image's source as the run prepares it for the workers' copy, and the folder
// the folder compare reads from it.
#include <string>
#include <string_view>

namespace kmp {

// The edit's text turned into the copy source: a folder gets "*.*" after its backslash; a text
// that is no folder (a file name, a pattern) stands for the folder it lies in. A pattern that
// names an existing folder as a whole stays as it is.
[[nodiscard]] std::string PrepareCopySource(std::string_view text);

// The source without its "*.*" pattern: the folder with its trailing backslash.
[[nodiscard]] std::string CompareSourceFolder(std::string_view copySource);

}  // namespace kmp
