/*
 * Hands control to zantor::run, whose result becomes the exit code.
 */
#include "host/host.h"

int main() { return zantor::run(); }
