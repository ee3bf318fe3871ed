#include "app/win32/win32_program.h"

#include <array>
#include <utility>
#include <vector>

#include "console/engineering_lock.h"
#include "console/settings_controls.h"
#include "production/run_events.h"
#include "production/settings_file.h"

namespace kmp::app::win32 {

Win32Program::Win32Program(platform::Services services, std::int32_t dpi) {
    form_.Notice = &PortListUpdates();
    form_.Fixture = &fixtureMode_;
    // The main window first; the Device Information and PASS/FAIL windows are made with it.
    widgets_ = std::make_unique<console::win32::Win32MainWindow>(model_, form_, dpi);
    dialogs_ = std::make_unique<console::win32::Win32Dialogs>(widgets_.get());
    services.dialogs = dialogs_.get();
    installed_.emplace(services);

    handlers_ = std::make_unique<console::MainWindow>(form_, model_, state_, widgets_->Timers());
    console::MainWindow& window = *handlers_;
    window.SetLog(&log_);
    window.fixturePowerOff = [this] { fixtureMode_.PowerOff(); };
    // Read once; Load INI never reads them.
    window.SetPassPhraseHashes(ReadPassPhraseHashes(DefaultSettingsFilePath()));

    EngineStartUp startUp;
    startUp.view = &model_;
    startUp.log = &log_;
    startUp.state = &state_;
    startUp.rdCheckClick = [&window] { window.RDCheckClick(); };
    startUp.gatherSettings = [this](MPSetting&) { (void)console::GatherSettings(model_, form_); };
    form_.StartUp(startUp);
    // Device notices arrive on the backend's thread and run on the window's.
    window.postToWindow = [this](std::function<void()> task) { widgets_->Post(std::move(task)); };
    window.FormCreate();
    widgets_->Attach(window);
}

Win32Program::~Win32Program() {
    // While the backend is still installed: the settings and the yield go where it says.
    form_.ShutDown();
}

int Win32Program::Run(int showCommand) {
    widgets_->Show(showCommand);
    MSG message;
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            code = got == 0 ? static_cast<int>(message.wParam) : 1;
            break;
        }
        widgets_->ProcessMessage(message);
    }
    form_.ShutDown();  // while the controls still exist
    return code;
}

std::optional<platform::FileVersion> OwnFileVersion() {
    std::array<char, MAX_PATH> path{};
    if (GetModuleFileNameA(nullptr, path.data(), MAX_PATH) == 0) return std::nullopt;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.data(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path.data(), 0, size, data.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    return platform::FileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                                 HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
}

}  // namespace kmp::app::win32
