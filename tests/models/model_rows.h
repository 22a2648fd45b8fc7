// The rows of the model table as test parameters, named after their type.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "instrument_models.h"

// The parameter is a type code, which is also the index of its row in the model table.
class ModelRow : public ::testing::TestWithParam<int> {
 protected:
  int code() const { return GetParam(); }
  const InstrumentModel& row() const { return InstrumentModelOf(GetParam()); }
  // A row whose minVersion is kNeverSupported stands for a type with no supported firmware
  // version.
  bool everSupported() const { return row().minVersion != kNeverSupported; }
};

// Spaces, dashes and any other non-alphanumeric characters become "_", since gtest names allow
// only letters, digits and underscores.
inline std::string ModelRowName(const ::testing::TestParamInfo<int>& info) {
  std::string name = "Type" + std::to_string(info.param) + "_" + InstrumentModelOf(info.param).prefix;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

