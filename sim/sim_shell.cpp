/*
 * Turns the host's byte stream into command lines and answers them the way the simulated firmware
 * would. Feed gathers bytes in line_ until a carriage return, then Handle splits the line into
 * command, option and argument and dispatches to Get, Set, Boot and the setting, clock and radio
 * handlers, which read and change the shared SimDevice. Replies are built by Answer, Confirm and
 * Error, and Feed puts any echoed byte in front and, when configured, turns each CR into CR LF.
 * While "term" mode is on, bytes skip the parser and go to the radio module until a "term" line.
 * PowerUp clears the partial line and leaves that mode.
 */
#include "sim_shell.h"

#include "sim_clock.h"
#include "sim_firmware.h"
#include "sim_text.h"

namespace {
// In shell mode a longer line keeps being swallowed and is answered "line too long" at its CR; in
// terminal mode the extra bytes are dropped without an error.
constexpr size_t kMaxLine = 600;
constexpr char kAccessCode[] = "*7302";
constexpr char kBootWord[] = "ZFGV";
// "set -baud N" takes an index into this table, so codes 0 to 6 are valid; for example, code 4
// selects 115200.
constexpr int kBaudRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};

// Splits "word rest" at the first blank.
void SplitWord(const std::string& text, std::string* word, std::string* rest) {
  // Only the first blank splits, so "-cal 3 1.5" gives word "-cal" and rest "3 1.5"; with no
  // blank, word is the whole text and rest is empty.
  size_t blank = text.find(' ');
  *word = text.substr(0, blank);
  *rest = blank == std::string::npos ? "" : text.substr(blank + 1);
}
}  // namespace

SimShell::SimShell(SimDevice& device) : device_(device), radio_(device) {}

void SimShell::PowerUp() {
  line_.clear();
  overflow_ = false;
  terminal_ = false;
  radio_.PowerUp();
}

SimReply SimShell::Feed(char byte) {
  SimReply reply;
  // The echoed byte leads every reply, including those that would otherwise be empty.
  if (device_.config.faults.echo) reply.text.push_back(byte);
  // Each byte is forwarded to the radio, and the radio's output is returned. The line is kept only
  // to spot "term", which returns to the shell with a prompt. These replies skip the CR LF
  // spreading below.
  if (terminal_) {
    reply.text += radio_.Feed(byte);
    if (byte != '\r') {
      if (line_.size() < kMaxLine) line_.push_back(byte);
      return reply;
    }
    bool leave = line_ == "term";
    line_.clear();
    if (leave) {
      terminal_ = false;
      reply.text += "\r>";
    }
    return reply;
  }
  if (byte == '\n') return reply;  // terminals and the login send LF with CR
  if (byte != '\r') {
    if (line_.size() < kMaxLine) {
      line_.push_back(byte);
    } else {
      // The rest of the line is dropped, and the error is reported only when the CR arrives.
      overflow_ = true;
    }
    return reply;
  }
  // The line buffer is reset before handling, so the next line starts empty whatever the handler
  // answers.
  std::string line = line_;
  bool overflow = overflow_;
  line_.clear();
  overflow_ = false;
  SimReply answer = overflow ? Error("line too long") : Handle(line);
  // With the echo fault, the echoed CR comes before the answer.
  answer.text = reply.text + answer.text;
  // For example, "\rOK\r>" becomes "\r\nOK\r\n>", and an echoed CR is spread too.
  if (device_.config.crlf) {
    std::string spread;
    for (char c : answer.text) {
      spread.push_back(c);
      if (c == '\r') spread.push_back('\n');
    }
    answer.text = spread;
  }
  return answer;
}

// For example, "12" is sent as "\r12\r>".
SimReply SimShell::Answer(const std::string& value) const { return {"\r" + value + "\r>"}; }

SimReply SimShell::Confirm() const { return OldFirmware() ? SimReply{"\r>"} : Answer("OK"); }

SimReply SimShell::Error(const std::string& why) const {
  // With no reason the reply is "\rERROR\r>"; with one it is, for example, "\rERROR: bad
  // value\r>".
  return Answer(why.empty() ? "ERROR" : "ERROR: " + why);
}

bool SimShell::NeedsLogin() const { return device_.model.accessLogin && !device_.loggedIn; }

SimReply SimShell::Handle(const std::string& line) {
  // This counts every CR-ended line, empty ones included, but not overflowing lines, which never
  // reach Handle.
  ++device_.stats.commands;
  if (line.empty()) return {"\r>"};
  const std::string& refused = device_.config.faults.errorCommand;
  // The refused text matches the whole line or its first word followed by a blank: with "get",
  // "get -sn" is refused but "getx" is not.
  if (!refused.empty() && (line == refused || line.rfind(refused + " ", 0) == 0)) return Error();

  std::string command, rest, option, argument;
  SplitWord(line, &command, &rest);
  SplitWord(rest, &option, &argument);
  // A bare "get" or "set" with nothing after it falls through to "unknown command".
  if (command == "get" && !rest.empty()) return Get(option, argument);
  if (command == "set" && !rest.empty()) return Set(option, argument);
  // After an update, the corrupt fault forces "Code Corrupt!" even when the flash checks good.
  if (command == "post" && (rest.empty() || rest == "-init")) {
    bool good = CodeGood(device_.state.flash) &&
                !(device_.config.faults.corruptAfterUpdate && device_.updated);
    return Answer(good ? "Code Good!" : "Code Corrupt!");
  }
  // "yes" clears the data records and saves. The old firmware appends "!" to both answers, and the
  // DataFlash fault leaves the records untouched.
  if (command == "yes" && rest.empty()) {
    if (NeedsLogin()) return Error("login required");
    const char* mark = OldFirmware() ? "!" : "";
    if (device_.config.faults.dataFlashFail) return Answer(std::string("DataFlash FAIL") + mark);
    device_.state.dataRecords = 0;
    device_.Save();
    return Answer(std::string("OK") + mark);
  }
  if (command == "boot") return Boot(rest);
  // "login" and "logout" are known only on models with the access login; elsewhere they fall to
  // "unknown command".
  if (device_.model.accessLogin && command == "login") {
    if (rest != kAccessCode) return Error("access denied");
    device_.loggedIn = true;
    return Answer("OK");
  }
  if (device_.model.accessLogin && command == "logout" && rest.empty()) {
    device_.loggedIn = false;
    return Answer("OK");
  }
  // These old-firmware words take no argument; "hertz" reads the same padc setting that the newer
  // shell reaches through get.
  if (OldFirmware() && rest.empty()) {
    if (command == "show") return Show();
    if (command == "time") return ReadClock(false);
    if (command == "hertz") return GetSetting(*FindSetting(device_.Settings(), "padc"), "");
    if (command == "term" && (device_.Capabilities() & kCapRadio) != 0) {
      // The radio is powered up afresh on each entry, and the reply is empty, with no prompt.
      terminal_ = true;
      radio_.PowerUp();
      return {};
    }
  }
  return Error("unknown command");
}

SimReply SimShell::Get(const std::string& option, const std::string& argument) {
  if (option == "-ver" && argument.empty()) {
    if (OldFirmware()) return Error("unknown command");
    return Answer(device_.Identity());
  }
  // The battery level comes from the config; for example, 87 is answered as "87%".
  if (option == "-batt" && argument.empty()) return Answer(std::to_string(device_.config.battery) + "%");
  if (option == "-trait" && argument.empty() && (device_.Capabilities() & kCapTrait) != 0) {
    // The host reads the trait as 255 minus this: bit 0 set means a radio.
    return Answer(radio_.Fitted() ? "254" : "255");
  }
  if ((option == "-sec" || option == "-t") && argument.empty() && !OldFirmware()) {
    return ReadClock(option == "-sec");  // the old shell reads its clock with "time"
  }
  if (option == "-rch" || option == "-rsch" || option == "-rver") return Radio(false, option, argument);
  std::vector<SettingSpec> specs = device_.Settings();
  // The option must start with "-" and carry a key, so "-" alone or "sn" gives a null spec and
  // "unknown command".
  const SettingSpec* spec = option.size() > 1 && option[0] == '-' ? FindSetting(specs, option.substr(1)) : nullptr;
  // The old shell hides padc from get and reads it with "hertz" instead.
  if (spec == nullptr || (OldFirmware() && option == "-padc")) return Error("unknown command");
  return GetSetting(*spec, argument);
}

SimReply SimShell::Set(const std::string& option, const std::string& argument) {
  if (option == "-baud" && (device_.Capabilities() & kCapBaud) != 0) {
    long code = ParseUnsigned(argument);
    // Any code below 0 or past the seven table entries is refused.
    if (code < 0 || code >= static_cast<long>(std::size(kBaudRates))) return Error("bad rate");
    SimReply reply = Answer("OK");
    // The OK goes out together with a speed-change action that carries the chosen rate.
    reply.action = SimAction::kSetSpeed;
    reply.speed = kBaudRates[code];
    return reply;
  }
  if (option == "-sec" || option == "-t" || option == "-d") return SetClock(option, argument);
  if (option == "-rch" || option == "-rsch") return Radio(true, option, argument);
  // This is only for type 15: sensors 0 to 9 are accepted and nothing is stored.
  if (option == "-sensor" && device_.model.type == 15) {
    if (NeedsLogin()) return Error("login required");
    long sensor = ParseUnsigned(argument);
    if (sensor < 0 || sensor > 9) return Error("bad sensor");
    return Answer("OK");  // the sensor type only steers measuring, which is not simulated
  }
  std::vector<SettingSpec> specs = device_.Settings();
  std::string key = option.size() > 1 && option[0] == '-' ? option.substr(1) : "";
  if (OldFirmware()) {  // the old shell sets the PADC with "-p"
    // In the old shell, "-p" maps to padc, and "-padc" becomes an empty key, so it is unknown.
    key = key == "p" ? "padc" : key == "padc" ? "" : key;
  }
  const SettingSpec* spec = FindSetting(specs, key);
  if (spec == nullptr) return Error("unknown command");
  return SetSetting(*spec, argument);
}

// An indexed setting needs an index from 0 to entries-1; with 20 entries, "get -cal 19" works and
// "get -cal 20" is "bad index". A plain setting refuses any argument. A key with nothing stored
// answers with the erased value.
SimReply SimShell::GetSetting(const SettingSpec& spec, const std::string& argument) {
  if (NeedsLogin()) return Error("login required");
  long index = 0;
  if (spec.entries > 1) {
    index = ParseUnsigned(argument);
    if (index < 0 || index >= spec.entries) return Error("bad index");
  } else if (!argument.empty()) {
    return Error("unexpected argument");
  }
  const auto& settings = device_.state.settings;
  auto found = settings.find(SettingMapKey(spec, static_cast<int>(index)));
  return Answer(found != settings.end() ? found->second : ErasedValue(spec));
}

// For an indexed setting, the first word is the index and the rest is the value: "3 1.5" gives
// index 3 and value "1.5". The value is checked before anything is stored.
SimReply SimShell::SetSetting(const SettingSpec& spec, const std::string& argument) {
  if (NeedsLogin()) return Error("login required");
  long index = 0;
  std::string value = argument;
  if (spec.entries > 1) {
    std::string number;
    SplitWord(argument, &number, &value);
    index = ParseUnsigned(number);
    if (index < 0 || index >= spec.entries) return Error("bad index");
  }
  if (!ValidSettingValue(spec, value)) return Error("bad value");
  device_.StoreSetting(SettingMapKey(spec, static_cast<int>(index)), value);
  return Confirm();
}

SimReply SimShell::Radio(bool set, const std::string& option, const std::string& argument) {
  // Models without the radio capability, and the old shell, answer "unknown command"; a capable
  // model with no module fitted answers "No Radio".
  if (OldFirmware() || (device_.Capabilities() & kCapRadio) == 0) return Error("unknown command");
  if (!radio_.Fitted()) return Answer("No Radio");
  if (!set) {
    if (!argument.empty()) return Error("unexpected argument");
    if (option == "-rch") return Answer(UpperHex(radio_.Channel()));
    if (option == "-rsch") return Answer(UpperHex(radio_.SubChannel()));
    return Answer(radio_.Version());
  }
  // The radio decides whether the parsed value is acceptable, and a false return becomes "bad
  // value".
  long value = ParseUpperHex(argument, 4);
  bool done = option == "-rch" ? radio_.SetChannel(static_cast<int>(value))
                               : radio_.SetSubChannel(static_cast<int>(value));
  if (!done) return Error("bad value");
  // The Rk2 passes the radio module's own "OK" through after its own.
  return Answer(device_.model.type == 1 ? "OK\r\rOK" : "OK");
}

SimReply SimShell::ReadClock(bool seconds) {
  if ((device_.Capabilities() & kCapClock) == 0) return Error("unknown command");
  int64_t offset = device_.state.clockOffset;
  // Both forms come from the stored clock offset: a seconds count or date-time text.
  return Answer(seconds ? std::to_string(ClockSeconds(offset)) : ClockDateTime(offset));
}

SimReply SimShell::SetClock(const std::string& option, const std::string& argument) {
  if ((device_.Capabilities() & kCapClock) == 0) return Error("unknown command");
  if (OldFirmware() && option == "-sec") return Error("unknown command");  // no seconds form
  if (NeedsLogin()) return Error("login required");
  // The offset is handed over by reference and saved only when the parse succeeds.
  int64_t& offset = device_.state.clockOffset;
  bool done = option == "-sec" ? ClockSetSeconds(&offset, argument)
              : option == "-t" ? ClockSetTime(&offset, argument)
                               : ClockSetDate(&offset, argument);
  if (!done) return Error("bad time");
  device_.Save();
  return Confirm();
}

// The checks run in order: login, the refuse fault (a bare ERROR), a missing loader, the boot
// word, then an armed death point, which ends with a die action and no text. Otherwise the shell
// answers OK without a prompt and switches to the loader baud rate.
SimReply SimShell::Boot(const std::string& word) {
  if (NeedsLogin()) return Error("login required");
  if (device_.config.faults.refuseLoader) return Error();
  if (!device_.config.hasLoader) return Answer("MorvBSL MISSING");
  if (word != kBootWord) return Error("bad boot word");
  if (device_.deaths.At(DiePoint::kSettingsRead)) return {"", SimAction::kDie};
  SimReply reply{"\rOK\r"};  // no prompt: the shell is gone
  reply.action = SimAction::kEnterLoader;
  reply.speed = device_.model.loaderBaud;
  return reply;
}

SimReply SimShell::Show() {
  const auto& settings = device_.state.settings;
  // Missing "r" and "w" settings show as "0", while a missing "i" shows as empty text.
  auto value = [&](const char* key) {
    auto found = settings.find(key);
    return found == settings.end() ? std::string("0") : found->second;
  };
  auto name = settings.find("i");
  return {"\rID: " + (name == settings.end() ? std::string() : name->second) +
          "\rVersion: " + VersionText(device_.Version()) + "\rRadio: " + value("r") +
          "\rWake: " + value("w") + "\rResets: " + std::to_string(device_.state.resets) + "\r>"};
}
