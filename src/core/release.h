// The release string, which ODX_get_release returns and the log and debug
// files print in their titles.
#pragma once

constexpr const char *RELEASE_STRING = "Ondrix 10.2.1";
