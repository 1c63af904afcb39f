/*
 * Assembles the shipped program from its default parts; stored provider settings are applied
 * through the callback, once the data folder is held, and a timeout is set only if one is
 * returned.
 */
#include <iostream>

#include "host/host.h"
#include "provider/provider_request.h"
#include "storage/provider_settings.h"

namespace zantor {

int run() {
  HostOptions options;
  options.handlers = defaultHandlerTable();
  options.platform = defaultPlatform();
  options.assets = &webAssets();
  options.onDataFolderHeld = [](const Platform& platform) {
    if (const auto seconds = apply_provider_settings(platform, std::cerr))
      set_default_provider_timeout_seconds(*seconds);
  };
  return runHost(std::move(options));
}

}  // namespace zantor
