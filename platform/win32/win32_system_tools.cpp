#include "platform/win32/win32_system_tools.h"

#include "platform/services.h"
#include "platform/win32/process_runs.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace kmp::platform::win32 {
namespace {

// fmifs.dll's entries, as the library exports them (__stdcall).
using FmifsCallback = BOOLEAN(WINAPI*)(DWORD command, DWORD subAction, PVOID argument);
using FormatExEntry = void(WINAPI*)(PWCHAR root, DWORD mediaType, PWCHAR fileSystem, PWCHAR label, BOOL quick,
                                    DWORD clusterBytes, FmifsCallback callback);

// The text argument of the output callback.
struct TextOutput {
    DWORD lines;
    PCHAR output;
};

// FormatEx takes a bare function: the request's callback is reached through the thread that
// called it, which is the thread the library calls back on.
thread_local const FormatCallback* currentCallback = nullptr;

BOOLEAN WINAPI ForwardCallback(DWORD command, DWORD subAction, PVOID argument) {
    if (currentCallback == nullptr) return FALSE;
    FormatArgument decoded;
    if (argument != nullptr) {
        if (command == kFormatProgress) decoded.percent = *static_cast<const DWORD*>(argument);
        if (command == kFormatDone) decoded.success = *static_cast<const BOOLEAN*>(argument) != 0;
        if (command == kFormatOutput) {
            const auto* text = static_cast<const TextOutput*>(argument);
            if (text->output != nullptr) decoded.text = text->output;
        }
    }
    return (*currentCallback)(command, subAction, decoded) ? TRUE : FALSE;
}

}  // namespace

struct Win32SystemTools::Library {
    HMODULE module = nullptr;
    FormatExEntry formatEx = nullptr;
};

Win32SystemTools::Win32SystemTools() = default;

Win32SystemTools::~Win32SystemTools() {
    if (library_ && library_->module != nullptr) ::FreeLibrary(library_->module);
}

ToolRun Win32SystemTools::RunDiskpart(const std::filesystem::path& script, std::chrono::milliseconds limit) {
    return RunInJob(NativeToolFolder() / L"diskpart.exe", L"/s " + QuotedArgument(script.wstring()), limit);
}

ToolRun Win32SystemTools::RunFormatBatch(const std::filesystem::path& batch, bool elevate,
                                         std::chrono::milliseconds limit) {
    // Elevation exists from Windows 6.0 on; before it the batch runs as the user is.
    const auto version = GetSystem().QueryVersion(false);
    const bool runas = elevate && version && version->major >= 6;
    return RunShellExecute(batch, runas ? "runas" : nullptr, limit);
}

bool Win32SystemTools::LoadFormatLibrary() {
    if (library_) return library_->formatEx != nullptr;
    library_ = std::make_unique<Library>();
    library_->module = ::LoadLibraryW(L"fmifs.dll");
    if (library_->module == nullptr) return false;
    auto* formatEx = ::GetProcAddress(library_->module, "FormatEx");
    auto* compression = ::GetProcAddress(library_->module, "EnableVolumeCompression");
    if (formatEx == nullptr || compression == nullptr) return false;
    library_->formatEx = reinterpret_cast<FormatExEntry>(reinterpret_cast<void (*)()>(formatEx));
    return true;
}

void Win32SystemTools::FormatEx(const FormatExRequest& request, const FormatCallback& callback) {
    if (!library_ || library_->formatEx == nullptr) return;
    std::wstring root = Widen(request.root);
    std::wstring fileSystem = Widen(request.fileSystemName);
    std::wstring label = Widen(request.label);
    const FormatCallback* previous = currentCallback;
    currentCallback = &callback;
    library_->formatEx(root.data(), request.mediaType, fileSystem.data(), label.data(), request.quick ? TRUE : FALSE,
                       request.clusterBytes, &ForwardCallback);
    currentCallback = previous;
}

}  // namespace kmp::platform::win32
