// Placeholder until the slide-text channel lands: every operation reports
// failure, so nothing pretends a channel exists.
#include "host/ui/HostDialog.h"

namespace telora {

int HostDialog::OpenSlideTextChannel() { return 0; }
int HostDialog::CloseSlideTextChannel() { return 1; }

}  // namespace telora
