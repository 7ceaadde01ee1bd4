#include "hall/start/start.h"

int main() { return tidedeck::start::Main(); }
