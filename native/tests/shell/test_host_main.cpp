// The test host over fake handlers that keep files in memory.
#include "fake_handlers.h"
#include "test_host.h"

int main(int argc, char** argv) {
  zantor::HostOptions options;
  options.handlers = zantor::fakeHandlerTable();
  return zantor::runTestHost(argc, argv, std::move(options));
}
