/*
 * Turns morvsim's command line into MorvsimOptions through a table of options. Each row has a
 * name, says whether it takes a value, and holds a function that parses the text into a field of
 * the config or of its faults. ParseMorvsimOptions looks up each --name in that table and takes
 * the value after '=' or from the next argument. It stops at the first error with a message. Small
 * factories bind a member pointer into such a function, so most rows need no code of their own.
 */
#include "sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "sim_text.h"

namespace {
// The whole text must be a number: strtod must stop at the terminator and leave errno clear, which
// it does not on a range error. An empty text fails before strtod is called.
bool ToDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0';
}

// Parses into 64 bits with ParseNumber, then converts to the field's type T. A text that does not
// parse leaves the field unchanged.
template <typename T>
std::function<bool(MorvsimOptions&, const std::string&)> Integer(T SimConfig::*field) {
  return [field](MorvsimOptions& options, const std::string& text) {
    int64_t value = 0;
    if (!ParseNumber(text, &value)) return false;
    options.config.*field = static_cast<T>(value);
    return true;
  };
}

// The same as Integer, but for a field of config.faults.
template <typename T>
std::function<bool(MorvsimOptions&, const std::string&)> FaultInteger(T SimFaults::*field) {
  return [field](MorvsimOptions& options, const std::string& text) {
    int64_t value = 0;
    if (!ParseNumber(text, &value)) return false;
    options.config.faults.*field = static_cast<T>(value);
    return true;
  };
}

std::function<bool(MorvsimOptions&, const std::string&)> Probability(double SimFaults::*field) {
  return [field](MorvsimOptions& options, const std::string& text) {
    return ToDouble(text, &(options.config.faults.*field));
  };
}

std::function<bool(MorvsimOptions&, const std::string&)> Text(std::string SimConfig::*field) {
  return [field](MorvsimOptions& options, const std::string& text) {
    options.config.*field = text;
    return true;
  };
}

// For options without a value: the text is ignored and the fixed value is stored. This lets
// --no-loader store false and --crlf store true through one factory.
std::function<bool(MorvsimOptions&, const std::string&)> Flag(bool SimConfig::*field, bool value) {
  return [field, value](MorvsimOptions& options, const std::string&) {
    options.config.*field = value;
    return true;
  };
}

// Fault switches can only be turned on.
std::function<bool(MorvsimOptions&, const std::string&)> FaultFlag(bool SimFaults::*field) {
  return [field](MorvsimOptions& options, const std::string&) {
    options.config.faults.*field = true;
    return true;
  };
}

// One row of the table. apply returns false when the text is not a valid value for the option.
struct Option {
  const char* name;
  bool takesValue;
  std::function<bool(MorvsimOptions&, const std::string&)> apply;
};

// Built once on first use as a function-local static, then shared by every later parse.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"type", true, Integer(&SimConfig::type)},
      {"version", true, Text(&SimConfig::version)},
      {"state", true, Text(&SimConfig::stateFile)},
      {"line-speed", false, Flag(&SimConfig::lineSpeed, true)},
      {"seed", true,
       [](MorvsimOptions& o, const std::string& text) {
         int64_t value = 0;
         // The range 0..0xFFFFFFFF makes the seed fit uint32_t exactly; negative or larger values
         // are refused rather than wrapped.
         if (!ParseNumber(text, &value) || value < 0 || value > 0xFFFFFFFFLL) return false;
         o.config.seed = static_cast<uint32_t>(value);
         return true;
       }},
      {"battery", true, Integer(&SimConfig::battery)},
      {"transcript", true, Text(&SimConfig::transcriptFile)},
      {"link", true,
       [](MorvsimOptions& o, const std::string& text) {
         // The path is stored first and then judged: an empty path fails the option.
         o.link = text;
         return !text.empty();
       }},
      {"serial", true, Text(&SimConfig::serialNumber)},
      {"name", true, Text(&SimConfig::name)},
      {"set", true,
       [](MorvsimOptions& o, const std::string& text) {
         // Splits at the first '=', so the value may itself contain '=': "a=b=c" gives key "a" and
         // value "b=c". An empty key is refused. An empty value is kept, because FactorySettings
         // later reads it as clearing the setting. A repeated key overwrites the earlier value.
         size_t equals = text.find('=');
         if (equals == std::string::npos || equals == 0) return false;
         o.config.settings[text.substr(0, equals)] = text.substr(equals + 1);
         return true;
       }},
      {"data-records", true, Integer(&SimConfig::dataRecords)},
      {"no-loader", false, Flag(&SimConfig::hasLoader, false)},
      {"loader-version", true, Integer(&SimConfig::loaderVersion)},
      {"old-firmware", false, Flag(&SimConfig::oldFirmware, true)},
      {"no-radio", false, Flag(&SimConfig::radioFitted, false)},
      {"radio-version", true, Text(&SimConfig::radioVersion)},
      {"reboot-scale", true,
       [](MorvsimOptions& o, const std::string& text) { return ToDouble(text, &o.config.rebootScale); }},
      {"no-speed-check", false, Flag(&SimConfig::checkSpeed, false)},
      {"crlf", false, Flag(&SimConfig::crlf, true)},
      {"die-after-frame", true, FaultInteger(&SimFaults::dieAfterFrame)},
      {"die-at", true,
       [](MorvsimOptions& o, const std::string& text) {
         // Any text is taken; the names of the points are not checked here.
         o.config.faults.dieAt = text;
         return true;
       }},
      {"drop", true, Probability(&SimFaults::dropRate)},
      {"corrupt", true, Probability(&SimFaults::corruptRate)},
      {"delay", true, Probability(&SimFaults::delayRate)},
      {"delay-ms", true, FaultInteger(&SimFaults::delayMs)},
      {"echo", false, FaultFlag(&SimFaults::echo)},
      {"mute", false, FaultFlag(&SimFaults::mute)},
      {"error-command", true,
       [](MorvsimOptions& o, const std::string& text) {
         o.config.faults.errorCommand = text;
         return !text.empty();
       }},
      {"dataflash-fail", false, FaultFlag(&SimFaults::dataFlashFail)},
      {"corrupt-after-update", false, FaultFlag(&SimFaults::corruptAfterUpdate)},
      {"refuse-loader", false, FaultFlag(&SimFaults::refuseLoader)},
      {"help", false,
       [](MorvsimOptions& o, const std::string&) {
         // Only sets the flag; parsing goes on over the rest of argv.
         o.help = true;
         return true;
       }},
  };
  return options;
}
}  // namespace

bool ParseMorvsimOptions(int argc, const char* const* argv, MorvsimOptions* options, std::string* error) {
  // Each argument must be "--name" or "--name=value"; a bare word is an error. argv[0] is skipped.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.substr(0, 2) != "--") {
      *error = "unexpected argument \"" + std::string(argument) + "\"";
      return false;
    }
    argument.remove_prefix(2);
    // The name ends at the first '='. With no '=', find gives npos and substr takes the whole
    // rest.
    std::string name(argument.substr(0, argument.find('=')));
    const Option* option = nullptr;
    // Names must match exactly, so --delay does not catch --delay-ms. The loop runs over every row
    // without stopping, and each name appears once in the table.
    for (const Option& candidate : Options()) {
      if (name == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      *error = "unknown option --" + name;
      return false;
    }
    std::string value;
    bool inline_value = argument.find('=') != std::string_view::npos;
    // An inline value may be empty, as in "--seed=": the option's function then judges the empty
    // text.
    if (inline_value) value = std::string(argument.substr(argument.find('=') + 1));
    // An option that takes a value but has no '=' consumes the next argument, even one that begins
    // with "--". Example: "--type 15" reads 15 from argv[i+1], and the loop goes on after it.
    if (option->takesValue && !inline_value) {
      if (i + 1 >= argc) {
        *error = "--" + name + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!option->takesValue && inline_value) {
      *error = "--" + name + " takes no value";
      return false;
    }
    // Options apply in order, so a later repeat of an option replaces the earlier value. --set is
    // different: it adds keys and replaces only a repeated key.
    if (!option->apply(*options, value)) {
      *error = "bad value \"" + value + "\" for --" + name;
      return false;
    }
  }
  return true;
}

const char* MorvsimUsage() {
  return R"(Usage: morvsim [options]
Serves one simulated Morvane instrument on a new pseudo-terminal until killed.
Prints the port's path on the first line of its output. Killing it is a power
cut: started again with the same --state file, it boots as the instrument
would (into its firmware, or into its loader when the code is incomplete).

Instrument:
  --type N               type code 1..16 (default 8, LumiBar LB-60)
  --version X.YZ         firmware of a new instrument (default 1.50)
  --state FILE           non-volatile state; created if missing, saved after every change
  --serial TEXT          serial number of a new instrument
  --name TEXT            device name of a new instrument
  --set KEY=VALUE        initial setting of a new instrument (repeatable), e.g.
                         --set contr=40 --set "cal 3=0.1 0.2"; an empty value clears it
  --battery N            battery percentage "get -batt" reports (default 80)
  --data-records N       stored measurement records of a new instrument (default 120)
  --no-loader            a model without MorvBSL: "boot ZFGV" answers "MorvBSL MISSING"
  --loader-version N     the loader's version, answered to "g" (default 3)
  --old-firmware         type 1 only: the old shell ("show"; "get -ver" answers ERROR)
  --no-radio             no radio module fitted ("No Radio")
  --radio-version HHHH   the radio module's version (default 1A2B)

Line:
  --line-speed           every byte takes 10 bit times at the current rate
  --no-speed-check       do not garble bytes when the host's rate is wrong
  --crlf                 end shell lines with CR LF, for terminal programs
  --reboot-scale F       multiply the model's reboot time (default 1)
  --link PATH            also make a symbolic link PATH to the port
  --transcript FILE      append every byte said on the line to FILE
  --seed N               seed of every random fault (default 1)

Faults:
  --die-after-frame N    power cut right after the N-th loader frame, before its reply
  --die-at POINT         power cut at POINT: settings-read (at "boot"), info-erase,
                         erase:K (after the K-th main segment), last-write (when "V"
                         arrives), vectors (after "V" programmed), reboot
  --drop P               lose each byte with probability P (both directions)
  --corrupt P            flip a bit of each byte with probability P
  --delay P              hold each byte back --delay-ms (default 50) with probability P
                         (SIGUSR1 ends --drop, --corrupt and --delay: the cable is fixed)
  --echo                 echo every byte of a command
  --mute                 hear nothing, answer nothing
  --error-command TEXT   answer "ERROR" to shell lines starting with TEXT
  --dataflash-fail       "yes" answers "DataFlash FAIL"
  --corrupt-after-update "post" answers "Code Corrupt!" after an update
  --refuse-loader        "boot ZFGV" answers "ERROR"

A death exits with status 3.
)";
}
