#pragma once
// The real Linux tools as judges of what our code wrote into a bench disk image.
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kmp::test {

// Output and exit status of a judge run on an image path we made ourselves (no outside text
// reaches the command line).
struct JudgeAnswer {
    std::string output;
    int status = -1;
};

inline JudgeAnswer RunJudge(const std::string& tool, const std::string& arguments, const std::filesystem::path& image) {
    const std::string command = tool + " " + arguments + " '" + image.string() + "' 2>&1";
    JudgeAnswer answer;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return answer;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) answer.output.append(buffer.data(), n);
    answer.status = ::pclose(pipe);
    return answer;
}

}  // namespace kmp::test
