// The phone page's files, served from the program's own resources, so that
// the page is always the one of this very build.
#pragma once

#include <optional>
#include <string>

#include "host/web/PhoneRemote.h"

namespace telora {

// The file at that path ("/index.html"); nothing for any other path.
std::optional<PageFile> PhonePageFile(const std::string& path);

}  // namespace telora
