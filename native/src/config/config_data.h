#pragma once
// The files of config/, compiled in by the build (generated config_data.cpp).
#include <cstddef>
#include <cstdint>

namespace zantor::config_data {

extern const char* const appJson;          // config/app.json
extern const char* const capabilityJson;   // config/capabilities/main.json
extern const char* const permissionsJson;  // config/permissions.json
extern const std::uint8_t windowIcon[];    // config/icons/32x32.rgba, 32 x 32 RGBA
extern const std::size_t windowIconSize;

}  // namespace zantor::config_data
