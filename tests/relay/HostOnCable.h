// A HostDialog whose SerialLink holds one end of a bed cable, with the
// handset's end on the other that sees exactly the bytes the host sends.
// Shared by the slide-text and the listing tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "host/ui/HostDialog.h"
#include "tests/support/CableEnd.h"
#include "tests/support/LinkOnCable.h"
#include "tests/support/SharedWords.h"

namespace telora::testing {

// Runs a call that must come back; ends the test program with a failure,
// instead of hanging it, when the call is still blocked after the limit.
void MustReturnWithin(DWORD milliseconds, void (*call)(void*), void* argument);

class HostOnCable : public LinkOnCable {
protected:
    void SetUp() override;
    void TearDown() override;

    HostDialog dialog_;
};

}  // namespace telora::testing
