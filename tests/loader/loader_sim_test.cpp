// The loader engine against the simulated instrument: start the loader from
// the shell, erase, upload, write the vectors, and find the instrument
// restarted on the new firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bsl_operations.h"
#include "by_label.h"
#include "image_files.h"
#include "instrument_models.h"
#include "sim_instrument.h"
#include "temp_folder.h"

namespace {

const std::string kFirmware = MORV_FIRMWARE_DIR;
constexpr double kRebootScale = 0.01;  // the simulated restart takes a hundredth of the real time

// One command line to the instrument's shell; the answer up to its prompt.
std::string Shell(const std::string& port, const std::string& command) {
  MorvSerial line;
  if (DSOpen(&line, port.c_str(), 9600) != 1) return "<cannot open>";
  DSPurge(&line);
  DSWrite(&line, command.data(), static_cast<uint32_t>(command.size()), nullptr);
  DSWait(&line, 2000, '>');
  char answer[256] = {};
  uint32_t count = 0;
  DSRead(&line, answer, sizeof answer - 1, &count);
  DSClose(&line);
  return std::string(answer, count);
}

// The bytes the image text programs, by address; -1 where it puts none.
std::vector<int> ImageBytes(const std::string& text) {
  std::vector<int> bytes(0x100000, -1);
  uint32_t at = 0;
  for (size_t p = 0; p < text.size();) {
    if (text[p] == '@') {
      at = static_cast<uint32_t>(std::stoul(text.substr(p + 1, 5), nullptr, 16));
      p += 6;
      continue;
    }
    const auto word = static_cast<int>(std::stoul(text.substr(p, 4), nullptr, 16));
    bytes[at++] = word & 0xFF;
    bytes[at++] = word >> 8;
    p += 4;
  }
  return bytes;
}

struct Update {
  const char* label;
  int type;
  const char* runningVersion;  // the firmware the instrument starts with
  std::string file;            // the image to load, or "" for the built-in one
  const char* newVersion;      // what "get -ver" must say afterwards
};
void PrintTo(const Update& u, std::ostream* os) { *os << u.label; }

class LoaderSimTest : public ::testing::TestWithParam<Update> {
 protected:
  void SetUp() override {
    log_ = ErrorLogOpen(folder_.Path("updater.errors.txt").c_str(), LOG_INFO, true);
    SimConfig config;
    config.type = GetParam().type;
    config.version = GetParam().runningVersion;
    config.rebootScale = kRebootScale;
    config.transcriptFile = folder_.Path("transcript.txt");
    sim_ = std::make_unique<SimInstrument>(config);
    ASSERT_EQ(sim_->Start(), 1) << sim_->LastError();
  }
  void TearDown() override {
    sim_.reset();
    ErrorLogClose(log_);
  }
  std::string Diagnosis() const {
    return "log:\n" + TempFolder::ReadFile(folder_.Path("updater.errors.txt")) + "\ntranscript tail:\n" +
           TempFolder::ReadFile(folder_.Path("transcript.txt")).substr(0, 4000);
  }

  TempFolder folder_;
  MorvLog* log_ = nullptr;
  std::unique_ptr<SimInstrument> sim_;
};

TEST_P(LoaderSimTest, UpdatesAndRestartsOnTheNewFirmware) {
  const Update& u = GetParam();
  const std::string port = sim_->PortPath();
  MorvBSLHost host(log_);
  if (!u.file.empty()) {
    ASSERT_EQ(BSLLoadTIFile(&host, (kFirmware + "/" + u.file).c_str()), 1);
  }
  ASSERT_EQ(host.image.typeCode, u.type);
  const InstrumentModel& row = InstrumentModelOf(u.type);
  const bool fiveDigits = row.newerLoaderFamily;
  // Models with the access login take "boot" only from a logged-in shell.
  if (row.accessLogin) {
    ASSERT_NE(Shell(port, "login *7302\r").find("OK"), std::string::npos);
  }

  ASSERT_EQ(BSLConnect(&host, port.c_str(), row.loaderBaud, true, 3), 3) << Diagnosis();
  EXPECT_TRUE(sim_->LoaderConnected());
  ASSERT_GT(BSLEraseINFO(&host, row.infoStart, row.infoSegments, row.infoSegmentSize, fiveDigits), 0)
      << Diagnosis();
  EXPECT_TRUE(sim_->InfoErased());
  ASSERT_GT(BSLEraseFlash(&host, row.flashStart, row.flashEnd, fiveDigits), 0) << Diagnosis();
  ASSERT_GT(BSLSendFirmware(&host, fiveDigits), 0) << Diagnosis();
  const std::vector<int> image = ImageBytes(std::string(host.image.text.get(), host.image.length));
  for (uint32_t address = row.flashStart; address < image.size(); ++address) {
    if (image[address] >= 0) {
      ASSERT_EQ(sim_->FlashByte(address), image[address]) << "at " << std::hex << address;
    }
  }
  ASSERT_GT(BSLSendVectors(&host), 0) << Diagnosis();
  for (int i = 0; i < kVectorCount; ++i) EXPECT_EQ(sim_->Vector(i), host.image.vectors[i]) << "vector " << i;
  EXPECT_EQ(BSLDisconnect(&host), 1);

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(row.rebootMs * kRebootScale) + 3000);
  while ((sim_->Rebooting() || sim_->InLoader()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(Shell(port, "get -ver\r").find(u.newVersion), std::string::npos) << Diagnosis();
  EXPECT_NE(Shell(port, "post\r").find("Code Good!"), std::string::npos) << Diagnosis();
  EXPECT_EQ(sim_->FirmwareVersion(), u.newVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Models, LoaderSimTest,
    ::testing::Values(Update{"FourDigitRk20", 3, "1.05", "RK20 1-10.txt", "RK20 1.10"},
                      Update{"FiveDigitHydrova4", 15, "1.00", "HVS4 1-05.txt", "HVS4 1.05"},
                      // The built-in image, with its 22 bytes at 0xFF20 below the vectors.
                      Update{"BuiltInLb60", 8, "1.50", "", "LB60 2.00"}),
    ByLabel());

}  // namespace
