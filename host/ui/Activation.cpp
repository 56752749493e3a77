/*
 * Registers the show-dialog message on the first call; every later call returns that same cached
 * id.
 */
#include "host/ui/Activation.h"

namespace telora {

UINT ShowMainDialogMessage() {
    static const UINT message =
        ::RegisterWindowMessageW(L"Telora.ShowMainDialog.{EC1A2126-156D-4f6e-A21C-C80D084DBD6E}");
    return message;
}

}  // namespace telora
