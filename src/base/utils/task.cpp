#include "base/utils/task.h"

namespace tidedeck::utils {

void LogTaskFault(const std::string& name, std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    log::Error("task %v ended by a fault: %v", name, ex.what());
  } catch (...) {
    log::Error("task %v ended by a fault: unknown exception", name);
  }
}

}  // namespace tidedeck::utils
