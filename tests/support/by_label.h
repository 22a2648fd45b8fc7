// Names each case of a parameterised test after its label field.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct ByLabel {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.label;
  }
};
