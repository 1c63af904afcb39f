#include "host/host.h"

int main(int argc, char** argv) { return zantor::run(argc, argv); }
