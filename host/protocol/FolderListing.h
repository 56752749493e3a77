// The folder listing that answers the handset's "TYPE:": a worker thread
// walks the shared folder once per type token and sends the matching paths,
// in batches of five when the handset announced "ESF".
#pragma once

#include <windows.h>

#include <string>

#include "host/ui/HostDialog.h"

namespace telora {

// Pause after every batch and before the closing "FILEPATH:END".
inline constexpr DWORD kListingPauseMs = 1000;
inline constexpr LONG kListingBatchSize = 5;

// Thread procedure; the argument is the dialog's ListingJob. 1 after a walk,
// 0 without a job or a link.
DWORD WINAPI ListingWorker(void* job);

// Depth-first walk below the folder the pattern searches, appending every
// file whose name ends with the token. Runs on the worker thread.
void ListFolder(const std::wstring& searchPattern, const std::wstring& token);

}  // namespace telora
