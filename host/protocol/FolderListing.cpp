// Placeholder until folder listing lands: a listing never starts.
#include "host/ui/HostDialog.h"

namespace telora {

int HostDialog::StartListing(const wchar_t*) { return 0; }
int HostDialog::AppendListingEntry(const wchar_t*) { return 0; }
void HostDialog::OnListingTimer() {}

}  // namespace telora
