#include "platform/named_mutex.h"

namespace kmp::platform {
namespace {

bool LockFileCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::string NamedMutex::LockFileName() const {
    std::string file;
    file.reserve(name_.size() + 5);
    // For example, "Flash tool/1" becomes "Flash_tool_1.lock".
    for (char c : name_) file.push_back(LockFileCharacter(c) ? c : '_');
    return file + ".lock";
}

}  // namespace kmp::platform
