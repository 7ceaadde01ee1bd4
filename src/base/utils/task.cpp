/*
 * Turns the exception that ended a Go task into one error line.
 */
#include "base/utils/task.h"

#include "base/utils/fault.h"

namespace tidedeck::utils {

void LogTaskFault(const std::string& name, std::exception_ptr e) {
  log::Error("task %v ended by a fault: %v", name, FaultText(e));
}

}  // namespace tidedeck::utils
