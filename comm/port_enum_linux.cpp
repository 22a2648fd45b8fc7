// Port list on Linux: the tty devices in sysfs that belong to real hardware,
// named from their USB attributes, and optionally a probe of the usual names.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "morv_status.h"
#include "port_enum.h"
#include "port_names.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbePrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
constexpr int kProbeNumbers = 16;
constexpr const char* kMakerCableProduct = "8414";
constexpr const char* kMakerCableSerial = "MORVANE_LNK";
constexpr const char* kMakerCableName = "Morvane LNK";
constexpr int kUsbAncestorLevels = 5;

fs::path Root() {
  const char* root = std::getenv("MORVBSL_DEVICE_ROOT");
  return (root != nullptr && root[0] != '\0') ? fs::path(root) : fs::path("/");
}

// First line of a sysfs attribute file, without the line end; empty if absent.
std::string Attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (in) std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

struct UsbAttributes {
  std::string product;
  std::string idProduct;
  std::string serial;
};

// The USB device owning a tty sits a few levels above its sysfs device node.
bool FindUsbAttributes(const fs::path& device, UsbAttributes* usb) {
  std::error_code ec;
  fs::path dir = fs::canonical(device, ec);
  if (ec) return false;
  for (int level = 0; level < kUsbAncestorLevels && dir.has_relative_path(); ++level) {
    if (fs::exists(dir / "idProduct", ec)) {
      usb->product = Attribute(dir / "product");
      usb->idProduct = Attribute(dir / "idProduct");
      usb->serial = Attribute(dir / "serial");
      return true;
    }
    dir = dir.parent_path();
  }
  return false;
}

// The kernel registers legacy UARTs (ttyS0 to ttyS31) whether or not hardware
// is there. Such a placeholder reports the UART type 0 ("unknown") in its
// class directory. Before kernel 6.5 its device is on the platform bus; from
// 6.5 on it is a port device on the serial-base bus, like a real UART, so the
// bus alone tells nothing there. A real UART has a nonzero type.
bool IsPlaceholderPort(const fs::path& classEntry) {
  const std::string type = Attribute(classEntry / "type");
  if (!type.empty()) return type == "0";
  std::error_code ec;
  fs::path subsystem = fs::canonical(classEntry / "device/subsystem", ec);
  return !ec && subsystem.filename() == "platform";
}

// ttyS2 before ttyS10: runs of digits compare by their value.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t endA = i, endB = j;
      while (endA < a.size() && digit(a[endA])) ++endA;
      while (endB < b.size() && digit(b[endB])) ++endB;
      // Without leading zeros the longer run is the larger number.
      while (i + 1 < endA && a[i] == '0') ++i;
      while (j + 1 < endB && b[j] == '0') ++j;
      if (endA - i != endB - j) return endA - i < endB - j;
      const int order = a.compare(i, endA - i, b, j, endB - j);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

std::string DisplayName(const std::string& name, const fs::path& device) {
  UsbAttributes usb;
  if (!FindUsbAttributes(device, &usb)) return name + " Communications Port";
  if (usb.idProduct == kMakerCableProduct && usb.serial.find(kMakerCableSerial) != std::string::npos) {
    size_t bracket = usb.serial.find('[');
    if (bracket != std::string::npos) return name + " " + kMakerCableName + " " + usb.serial.substr(bracket);
    return name + " " + kMakerCableName;
  }
  if (usb.product.empty()) return name + " Communications Port";
  return name + " " + usb.product;
}

int32_t EnumerateSysfs(const fs::path& root, PortEntry* rows, int32_t capacity, int32_t* filled) {
  std::error_code ec;
  const fs::path classDir = root / "sys/class/tty";
  std::vector<std::string> names;
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  int32_t found = 0;
  for (const auto& name : names) {
    if (*filled >= capacity) break;
    const fs::path device = classDir / name / "device";
    if (!fs::exists(device, ec) || IsPlaceholderPort(classDir / name)) continue;
    if (!fs::exists(root / "dev" / name, ec)) continue;
    SetPortRow(&rows[*filled], name, DisplayName(name, device));
    ++*filled;
    ++found;
  }
  return found;
}

// A port that opens, or that refuses only because someone holds it, exists.
bool ProbePort(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno == EBUSY || errno == EACCES || errno == EPERM;
}

bool Listed(const PortEntry* rows, int32_t filled, const std::string& name) {
  for (int32_t i = 0; i < filled; ++i) {
    if (name == rows[i].name) return true;
  }
  return false;
}

}  // namespace

const char* const kProbedPortNames = "ttyS0..., ttyUSB0..., ttyACM0...";

int32_t CommPortEnum(PortEntry* rows, int32_t* count, bool forceProbe) {
  if (rows == nullptr || count == nullptr) return kMissingArgument;
  if (*count <= 0) return kOutOfRange;
  const int32_t capacity = std::min(*count, kPortListCapacity);
  std::memset(rows, 0, sizeof(PortEntry) * static_cast<size_t>(*count));

  const fs::path root = Root();
  int32_t filled = 0;
  int32_t result = 1;
  std::error_code ec;
  if (fs::is_directory(root / "sys/class/tty", ec)) {
    result = EnumerateSysfs(root, rows, capacity, &filled);
  } else {
    forceProbe = true;
  }

  if (forceProbe) {
    for (const char* prefix : kProbePrefixes) {
      for (int n = 0; n < kProbeNumbers && filled < capacity; ++n) {
        std::string name = prefix + std::to_string(n);
        // A UART the kernel knows to be absent can't be opened on a real
        // system; never let one take a row.
        if (Listed(rows, filled, name) || Attribute(root / "sys/class/tty" / name / "type") == "0" ||
            !ProbePort(root / "dev" / name)) {
          continue;
        }
        SetPortRow(&rows[filled], name, name + " Communications Port");
        ++filled;
        result = 1;
      }
    }
  }

  RelabelRadioModems(rows, filled);
  *count = filled;
  return result;
}
