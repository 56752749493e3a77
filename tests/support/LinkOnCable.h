// The host's link on one end of a bed cable, its port opened by OpenPort as
// the host opens it, and the handset's end on the other.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "host/link/SerialLink.h"
#include "tests/support/CableEnd.h"

namespace telora::testing {

class LinkOnCable : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    SerialLink link_;
    HANDLE hostPort_ = INVALID_HANDLE_VALUE;
    int hostPortNumber_ = 0;
    CableEnd handset_;
};

}  // namespace telora::testing
