#include "base/log/log.h"

int main(int argc, char** argv) {
  tidedeck::log::Release("tidedeck starting");
  return 0;
}
