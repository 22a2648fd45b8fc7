/*
 * Simulates the loader's side of the line. Until connected it waits for 'P', answered '#', and
 * answers any other line '$', or '$$' with a switch to the loader speed when the line is the boot
 * line. Once connected each CR ends a frame: a command letter, a payload, '.', and four upper-case
 * hex digits of checksum. Checked frames go to the version, address, write, erase and vector
 * commands, which act on the device's flash, save the state, count statistics and may end in a
 * configured death.
 */
#include "sim_loader.h"

#include <array>
#include <cstdlib>

#include "sim_firmware.h"
#include "sim_text.h"

namespace {
constexpr size_t kMaxPayload = 512;
// Letter, payload, then '.' and four checksum digits.
constexpr size_t kMaxLine = 1 + kMaxPayload + 5;
constexpr char kBootLine[] = "boot ZFGV";

const SimReply kDone{"+\r"};
const SimReply kRefused{"-\r"};
const SimReply kUnknown{"?\r"};

bool IsHex(char c, bool lowerToo) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (lowerToo && c >= 'a' && c <= 'f');
}

bool AllHex(const std::string& text, bool lowerToo) {
  for (char c : text) {
    if (!IsHex(c, lowerToo)) return false;
  }
  return true;
}

// "%04X" or "%05X": four or five upper-case digits.
bool ParseAddress(const std::string& payload, uint32_t* address) {
  long value = ParseUpperHex(payload, 5);
  // A payload shorter than four characters is refused even when it parses.
  if (payload.size() < 4 || value < 0) return false;
  *address = static_cast<uint32_t>(value);
  return true;
}

std::vector<uint16_t> ParseWords(const std::string& payload) {
  std::vector<uint16_t> words;
  // Trailing characters short of a full word are ignored; Write refuses such payloads before
  // getting here.
  for (size_t i = 0; i + 4 <= payload.size(); i += 4) {
    words.push_back(static_cast<uint16_t>(std::strtoul(payload.substr(i, 4).c_str(), nullptr, 16)));
  }
  return words;
}
}  // namespace

int FrameChecksum(char letter, const std::string& payload) {
  // Sum of '.', the letter and each payload byte as signed chars, modulo 0xFFFF: 'g' with no
  // payload gives 46 + 103 = 149, sent as "0095".
  int sum = '.' + static_cast<signed char>(letter);
  for (char c : payload) sum += static_cast<signed char>(c);
  return sum % 0xFFFF;
}

SimLoader::SimLoader(SimDevice& device) : device_(device) {}

void SimLoader::Start() {
  connected_ = false;
  line_.clear();
  address_ = 0;
  addressSet_ = false;
}

SimReply SimLoader::Feed(char byte) {
  if (!connected_) return Waiting(byte);
  if (byte != '\r') {
    // The buffer can grow one byte past kMaxLine, so an overlong line still ends at CR and then
    // fails the frame test instead of being cut to a valid length.
    if (line_.size() <= kMaxLine) line_.push_back(byte);
    return {};
  }
  std::string line = line_;
  line_.clear();
  if (line.empty()) return {"?"};  // connected: a bare CR is answered "?"
  return Frame(line);
}

SimReply SimLoader::Waiting(char byte) {
  if (byte == 'P') {
    connected_ = true;
    line_.clear();
    return {"#"};
  }
  if (byte != '\r') {
    // Lines before connection are kept only up to 64 bytes; longer ones cannot equal the boot
    // line.
    if (line_.size() < 64) line_.push_back(byte);
    return {};
  }
  bool boot = line_ == kBootLine;
  line_.clear();
  if (!boot) return {"$"};
  // Asked to start although it already runs (after a power-up inside the
  // loader): it acknowledges and moves to its own line speed.
  SimReply reply{"$$"};
  reply.action = SimAction::kSetSpeed;
  reply.speed = device_.model.loaderBaud;
  return reply;
}

SimReply SimLoader::Frame(const std::string& line) {
  // Every line counted here, refused or not, numbers the frame that AfterFrame may choose to die
  // after.
  int frame = ++device_.stats.frames;
  SimReply reply;
  size_t size = line.size();
  // For example "g.0095": six characters, '.' fifth from the end, empty payload.
  bool framed = size >= 6 && size <= kMaxLine && line[size - 5] == '.' &&
                AllHex(line.substr(size - 4), false);
  if (framed) {
    std::string payload = line.substr(1, size - 6);
    int checksum = static_cast<int>(std::strtol(line.substr(size - 4).c_str(), nullptr, 16));
    // A wrong checksum is refused ("-") before the letter is looked at.
    reply = checksum == FrameChecksum(line[0], payload) ? Dispatch(line[0], payload) : kRefused;
  } else if (line[0] == 'g') {
    // The version request is read-only: the loader answers it even without a
    // frame, which is how a host that lost track ("get -ver") finds it.
    reply = Version();
  } else {
    reply = kUnknown;
  }
  if (reply.text == kRefused.text || reply.text == kUnknown.text) ++device_.stats.refusedFrames;
  // A death after this frame replaces the answer with silence.
  if (reply.action != SimAction::kDie && device_.deaths.AfterFrame(frame)) return {"", SimAction::kDie};
  return reply;
}

SimReply SimLoader::Dispatch(char letter, const std::string& payload) {
  switch (letter) {
    case 'g': return payload.empty() ? Version() : kRefused;
    case '@': return Address(payload);
    case 'W': return Write(payload);
    case 'X': return Erase(payload);
    case 'V': return Vectors(payload);
    default: return kUnknown;
  }
}

SimReply SimLoader::Version() const { return {"+" + std::to_string(device_.config.loaderVersion) + "+\r"}; }

SimReply SimLoader::Address(const std::string& payload) {
  uint32_t address = 0;
  // The address must be even and inside INFO or main flash; it is kept for the following writes.
  if (!ParseAddress(payload, &address) || address % 2 != 0) return kRefused;
  FlashRegion region = device_.state.flash.RegionOf(address);
  if (region != FlashRegion::kInfo && region != FlashRegion::kMain) return kRefused;
  address_ = address;
  addressSet_ = true;
  return kDone;
}

SimReply SimLoader::Write(const std::string& payload) {
  if (!addressSet_ || payload.empty() || payload.size() % 4 != 0 || !AllHex(payload, true)) {
    return kRefused;
  }
  std::vector<uint16_t> words = ParseWords(payload);
  bool programmed = device_.state.flash.Program(address_, words);
  // Saved even when programming fails, because the failed word leaves the cells holding old AND
  // new.
  device_.Save();
  if (!programmed) return kRefused;
  // On success the address moves past the words written: four words add 8.
  address_ += static_cast<uint32_t>(2 * words.size());
  return kDone;
}

SimReply SimLoader::Erase(const std::string& payload) {
  uint32_t address = 0;
  SimFlash& flash = device_.state.flash;
  if (!ParseAddress(payload, &address)) return kRefused;
  // Taken before erasing; EraseSegment refuses the protected area and addresses with no memory.
  FlashRegion region = flash.RegionOf(address);
  if (!flash.EraseSegment(address)) return kRefused;
  device_.Save();
  if (region == FlashRegion::kInfo) {
    ++device_.stats.infoErases;
    // This death only triggers once every INFO byte reads erased, not on each INFO segment.
    if (flash.InfoErased() && device_.deaths.At(DiePoint::kInfoErase)) return {"", SimAction::kDie};
  } else {
    int erased = ++device_.stats.mainErases;
    // The death can be set for a given main-flash erase, counted over the instrument's life.
    if (device_.deaths.At(DiePoint::kErase, erased)) return {"", SimAction::kDie};
  }
  return kDone;
}

SimReply SimLoader::Vectors(const std::string& payload) {
  // Sixteen vectors of four upper-case hex digits each.
  if (payload.size() != 64 || !AllHex(payload, false)) return kRefused;
  // Dies before anything is written, so the vector table is left as the earlier erases made it.
  if (device_.deaths.At(DiePoint::kLastWrite)) return {"", SimAction::kDie};
  std::vector<uint16_t> words = ParseWords(payload);
  std::array<uint16_t, 16> vectors{};
  for (size_t i = 0; i < vectors.size(); ++i) vectors[i] = words[i];
  device_.state.flash.WriteVectors(vectors);
  device_.updated = true;
  device_.Save();
  if (device_.deaths.At(DiePoint::kVectors)) return {"", SimAction::kDie};
  SimReply reply = kDone;
  // The '+' goes out first; Apply then starts the restart.
  reply.action = SimAction::kReboot;
  return reply;
}
