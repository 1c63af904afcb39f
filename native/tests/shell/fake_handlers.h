#pragma once
#include "bridge/handler_table.h"

namespace zantor {

// Handlers that keep files in memory ("/mem/<id>"), for window tests without the store.
HandlerTable fakeHandlerTable();

}  // namespace zantor
