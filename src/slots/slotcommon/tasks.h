#pragma once
// Tasks of the slot layers: started on a worker of the process's runtime, never on the
// caller's stack (the exit work runs under the hall's session-map lock), every exception
// logged with the task's name.

#include <boost/asio/awaitable.hpp>

#include <string>

namespace tidedeck::slotcommon {

void StartTask(boost::asio::awaitable<void> task, std::string name);

}  // namespace tidedeck::slotcommon
