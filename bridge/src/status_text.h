// Names of the bridge's statuses.
#pragma once

#include <cstdint>
#include <string>

namespace kestrom {

// The constant text of a known status, or nullptr for any other status.
const char *knownStatusText(int32_t status);

// Builds "UNKNOWN_ERROR [n]" into text, replacing its content.
void formatUnknownStatus(int32_t status, std::string &text);

// The text of any status: a constant for known statuses, else text (rebuilt).
const char *statusText(int32_t status, std::string &text);

} // namespace kestrom
