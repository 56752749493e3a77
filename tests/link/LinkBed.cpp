/*
 * Borrows the host port's time-outs for the handset's end, where nothing arrives, and reads there
 * one byte at a time until two reads in a row come back empty.
 */
#include "tests/link/LinkBed.h"

namespace telora::tests {

bool LetTheHostsReadTimeOut(HANDLE hostPort, CableEnd& handset) {
    COMMTIMEOUTS hosts{};
    COMMTIMEOUTS own{};
    if (!::GetCommTimeouts(hostPort, &hosts) || !::GetCommTimeouts(handset.get(), &own)) return false;
    if (!::SetCommTimeouts(handset.get(), &hosts)) return false;
    bool timedOut = true;
    for (int read = 0; read < 2 && timedOut; ++read) {
        char byte = 0;
        DWORD got = 0;
        timedOut = ::ReadFile(handset.get(), &byte, 1, &got, nullptr) && got == 0;
    }
    ::SetCommTimeouts(handset.get(), &own);
    return timedOut;
}

}  // namespace telora::tests
