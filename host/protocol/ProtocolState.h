// Process-wide flags and handles of the handset protocol, shared by the
// command reader, the slide-text relay, the listing worker and the threads
// that stop them. Each is written by few places and polled by the others.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "common/Handles.h"

namespace telora {

struct ProtocolState {
    // --- command reader
    std::atomic<LONG> ReaderStop{0};
    UniqueHandle ReaderExitEvent;  // manual reset, unnamed; set on every way the reader ends

    // --- slide-text channel
    std::atomic<LONG> RelayStop{0};
    UniqueHandle writeEvent;       // "PPTEVENTWRITE": the area is free
    UniqueHandle readEvent;        // "PPTEVENTREAD": a text is pending
    UniqueHandle relayExitEvent;   // "EXITPPTSENDTHREAD": the relay has ended

    // --- folder listing
    std::atomic<LONG> ListingActive{0};
    std::atomic<LONG> ListingStop{0};
    std::atomic<LONG> ListingBatchCount{0};
    std::atomic<LONG> KeepAliveSkip{0};
    std::wstring ListingText;      // written by the listing worker only
};

ProtocolState& Protocol();

}  // namespace telora
