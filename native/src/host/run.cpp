#include "host/host.h"

namespace zantor {

int run() {
  HostOptions options;
  options.handlers = defaultHandlerTable();
  options.platform = defaultPlatform();
  options.assets = &webAssets();
  return runHost(std::move(options));
}

}  // namespace zantor
