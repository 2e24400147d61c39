// Names each case of a parameterised test after the `name` of its parameter, so that the run
// lists and a failure reports the case in words rather than as a number.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace testsupport
