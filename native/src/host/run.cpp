#include <iostream>

#include "host/host.h"
#include "storage/provider_settings.h"

namespace zantor {

int run() {
  HostOptions options;
  options.handlers = defaultHandlerTable();
  options.platform = defaultPlatform();
  options.assets = &webAssets();
  options.onDataFolderHeld = [](const Platform& platform) { apply_provider_settings(platform, std::cerr); };
  return runHost(std::move(options));
}

}  // namespace zantor
