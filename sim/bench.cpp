#include "sim/bench.h"

#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

namespace kmp::sim {
namespace {

// A new folder "kmp-bench-" + six random letters in the temporary folder; creating it is the
// claim, so two benches never share one.
std::filesystem::path MakeWorkDir() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::mt19937 engine(random());
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "kmp-bench-";
        for (int i = 0; i < 6; ++i) name += kLetters[engine() % (sizeof kLetters - 1)];
        std::error_code ec;
        if (std::filesystem::create_directory(temp / name, ec)) return temp / name;
        if (ec) throw std::system_error(ec, "bench work directory");
    }
    throw std::runtime_error("bench work directory: no free name");
}

// Lower case, blanks trimmed at the end and turned into underscores inside, as device IDs show them.
std::string IdText(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    std::string out;
    for (char c : text) {
        out.push_back(c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

}  // namespace

// Vendor, product, revision and serial all pass through IdText, so serials that differ only in
// case or trailing blanks give the same path.
std::string MakeInterfacePath(const ChipModel& model, bool cdrom, std::string_view serial) {
    std::string path = R"(\\?\usbstor#)";
    path += cdrom ? "cdrom" : "disk";
    path += "&ven_" + IdText(model.inquiryVendor) + "&prod_" + IdText(model.inquiryProduct) + "&rev_" +
            IdText(model.inquiryRevision) + "#" + IdText(serial) + "&0#";
    path += cdrom ? kCdromInterfaceClass : kDiskInterfaceClass;
    return path;
}

namespace {
// Returns the folder it has just made, so the creation can happen within the constructor's
// initialiser list.
std::filesystem::path MadeWorkDir(std::filesystem::path dir) {
    std::filesystem::create_directories(dir);
    return dir;
}
}  // namespace

// The delegated constructor sets keepWorkDir_ to true; the body then clears it, so only a
// temporary folder is removed at the end.
Bench::Bench() : Bench(MakeWorkDir()) { keepWorkDir_ = false; }

// Both forms are this one, so that what a bench wires up is the same whatever its folder.
Bench::Bench(std::filesystem::path workDir)
    : workDir_(MadeWorkDir(std::move(workDir))),
      system_(std::make_unique<SimSystem>(clock_, workDir_)),
      transport_(clock_, paths_, log_),
      keepWorkDir_(true) {
    transport_.SetDisks(&disks_);
    usb_.SetDeviceNotices(&notices_);
}

Bench::~Bench() {
    bridges_.clear();  // closes the drive images before their folder goes
    if (keepWorkDir_) return;
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(workDir_, ec);
}

SimBridge& Bench::AddBridge(BridgeConfig config) {
    const ChipModel* model = FindChipModel(config.model);
    if (model == nullptr) throw std::invalid_argument("unknown chip model: " + config.model);
    const auto number = static_cast<std::uint32_t>(bridges_.size());
    std::string serial = config.usb.serial.empty() ? "bench" + std::to_string(number) : config.usb.serial;
    std::string path = MakeInterfacePath(*model, config.cdromInterface, serial);
    // A second bridge with serial "ABC" finds its path taken and gets "abc_1" as the serial part,
    // from its index 1. Only the path changes; the configured serial stays as given.
    if (paths_.Find(path)) {
        path = MakeInterfacePath(*model, config.cdromInterface, serial + "_" + std::to_string(number));
    }
    // The configuration is moved away here, so the serial and path had to be worked out above.
    auto bridge = std::make_unique<SimBridge>(std::move(config), *model, clock_, workDir_, number);
    bridge->SetInterfacePath(path);
    bridge->SetDiskNumber(number + 1);
    paths_.Register(path, *bridge);
    // Moving the unique_ptr leaves the bridge at its address, so references to it survive growth
    // of the vector.
    bridges_.push_back(std::move(bridge));
    return *bridges_.back();
}

platform::Services Bench::Services() {
    platform::Services services;
    services.transport = &transport_;
    services.clock = &clock_;
    services.system = system_.get();
    services.dialogs = &dialogs_;
    services.deviceTree = &deviceTree_;
    services.volumes = &volumes_;
    services.usbHubs = &usb_;
    services.systemTools = &tools_;
    services.volumeFiles = &files_;
    services.resources = &resources_;
    services.deviceNotices = &notices_;
    return services;
}

}  // namespace kmp::sim
