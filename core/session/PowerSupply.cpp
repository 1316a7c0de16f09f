#include "core/session/PowerSupply.h"

#include <fstream>
#include <string>
#include <system_error>

namespace isp::session {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute, without its line end; empty when missing.
std::string attribute(const fs::path& supply, const char* name) {
    std::ifstream in(supply / name);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

bool onAcPower(const fs::path& root) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return true;
    bool systemBattery = false;
    for (const fs::directory_entry& entry : it) {
        const fs::path supply = entry.path();
        const std::string type = attribute(supply, "type");
        if (type == "Mains" || type == "USB") {
            if (attribute(supply, "online") == "1") return true;
        } else if (type == "Battery") {
            if (attribute(supply, "scope") == "Device") continue;
            // A laptop's empty battery bay still lists the battery, not present.
            if (attribute(supply, "present") == "0") continue;
            systemBattery = true;
        }
    }
    return !systemBattery;
}

}  // namespace isp::session
