#include "tools/devplatform/families.h"

namespace tidedeck::devplatform {

void ServeFamilies(Backends& b) {
  // One line per family, in the order of the hall's family list.
  ServeWallet(b);
  ServeShop(b);
  ServeLobby(b);
  ServeFriends(b);
  ServeChat(b);
  ServeMail(b);
  ServeAgents(b);
  ServeSpread(b);
  ServeGifts(b);
  ServePrivateRooms(b);
  ServeProfile(b);
  // The slot games.
  ServeSlots(b);
}

}  // namespace tidedeck::devplatform
