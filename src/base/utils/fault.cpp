/*
 * Rethrows a stored exception so that catch clauses can tell its type and extract its text.
 */
#include "base/utils/fault.h"

namespace tidedeck::utils {

std::string FaultText(std::exception_ptr e) {
  if (!e) return "unknown exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace tidedeck::utils
