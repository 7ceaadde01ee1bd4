// The prize slot's settings: the repository's example (tideconf/tikloslot.json), served under
// "tikloslot_config" from start-up on; a hall's write-back replaces it like any setting.

#include <fstream>
#include <sstream>
#include <string>

#include "base/log/log.h"
#include "tools/devplatform/families.h"

namespace tidedeck::devplatform {

void ServeTikloslot(Backends& b) {
  const std::string path = std::string(TIDEDECK_SOURCE_DIR) + "/tideconf/tikloslot.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    log::Error("devplatform: no prize slot settings in %s, \"tikloslot_config\" stays empty", path);
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  b.ledger.SetConfig("tikloslot_config", text.str());
}

}  // namespace tidedeck::devplatform
