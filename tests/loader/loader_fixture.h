// An engine talking to a scripted far end, with its diagnostic log in a
// private folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "far_end.h"
#include "morv_bsl_host.h"
#include "morv_log.h"
#include "temp_folder.h"

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = ErrorLogOpen(folder_.Path("updater.errors.txt").c_str(), LOG_INFO, true);
    host_ = std::make_unique<MorvBSLHost>(log_);
  }
  void TearDown() override {
    host_.reset();
    far_.reset();
    ErrorLogClose(log_);
  }

  // The far end the engine talks to from now on.
  void Play(FarEnd::Script script) {
    far_.reset();  // far ends on one thread end before the next starts
    far_ = std::make_unique<FarEnd>(std::move(script), FarEnd::Framing::kLoaderUnits);
    far_->Lend(host_.get());
  }

  // Opens the port as BSLConnect would leave it, without the start-up talk.
  void Attach(uint32_t tries = 3) {
    ASSERT_EQ(DSOpen(host_.get(), far_->port().c_str(), 9600), 1);
    host_->connected = true;
    host_->tries = tries;
  }

  void SetImageText(const std::string& text) {
    host_->image.text = std::make_unique<char[]>(text.size() + 1);
    text.copy(host_->image.text.get(), text.size());
    host_->image.text[text.size()] = '\0';
    host_->image.length = static_cast<uint32_t>(text.size());
  }

  std::string Log() const { return folder_.Read("updater.errors.txt"); }
  bool Logged(const std::string& line) const {
    return Log().find("MorvBSL: " + line) != std::string::npos;
  }

  TempFolder folder_;
  MorvLog* log_ = nullptr;
  std::unique_ptr<FarEnd> far_;
  std::unique_ptr<MorvBSLHost> host_;
};
