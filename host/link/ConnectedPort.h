// The port a handset greeted on, with its number: what a search or a direct
// probe hands out, what the link adopts and what a teardown closes. It has
// one owner at a time and closes the port when that owner lets it go.
#pragma once

#include <windows.h>

#include "common/Handles.h"

namespace telora {

class ConnectedPort {
public:
    ConnectedPort() = default;
    ConnectedPort(UniqueSerialPort port, int number, bool greetedWithEsf)
        : port_(std::move(port)), number_(number), greetedWithEsf_(greetedWithEsf) {}
    ConnectedPort(ConnectedPort&& other) noexcept
        : port_(std::move(other.port_)),
          number_(std::exchange(other.number_, 0)),
          greetedWithEsf_(std::exchange(other.greetedWithEsf_, false)) {}
    ConnectedPort& operator=(ConnectedPort&& other) noexcept {
        if (this != &other) {
            port_ = std::move(other.port_);
            number_ = std::exchange(other.number_, 0);
            greetedWithEsf_ = std::exchange(other.greetedWithEsf_, false);
        }
        return *this;
    }
    ConnectedPort(const ConnectedPort&) = delete;
    ConnectedPort& operator=(const ConnectedPort&) = delete;

    explicit operator bool() const { return port_.valid(); }
    HANDLE handle() const { return port_.get(); }
    // COM<number>; 0 for none.
    int number() const { return port_.valid() ? number_ : 0; }
    // The greeting that won the port announced "ESF".
    bool greetedWithEsf() const { return greetedWithEsf_; }

    // Closes the port now.
    void Close() {
        port_.reset();
        number_ = 0;
    }

private:
    UniqueSerialPort port_;
    int number_ = 0;
    bool greetedWithEsf_ = false;
};

}  // namespace telora
