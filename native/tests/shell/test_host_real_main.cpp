// The test host over the shipped handler table, with the provider settings of the data folder.
#include <iostream>

#include "provider/provider_request.h"
#include "storage/provider_settings.h"
#include "test_host.h"

int main(int argc, char** argv) {
  zantor::HostOptions options;
  options.handlers = zantor::defaultHandlerTable();
  options.onDataFolderHeld = [](const zantor::Platform& platform) {
    if (const auto seconds = zantor::apply_provider_settings(platform, std::cerr))
      zantor::set_default_provider_timeout_seconds(*seconds);
  };
  return zantor::runTestHost(argc, argv, std::move(options));
}
