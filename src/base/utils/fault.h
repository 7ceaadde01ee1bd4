#pragma once
// The text of a caught exception, for the "catch, describe, log" places:
//
//   } catch (...) {
//     log::Error("worker fault: %v\n%v", utils::FaultText(), utils::Stack());
//   }

#include <exception>
#include <string>

namespace tidedeck::utils {

// what() of a standard exception, "unknown exception" for anything else (and for no exception).
std::string FaultText(std::exception_ptr e = std::current_exception());

}  // namespace tidedeck::utils
