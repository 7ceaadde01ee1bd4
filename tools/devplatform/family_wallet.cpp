// The local platform's wallet requests beyond the money service's balances: gold transfers
// between accounts (each side told of its new gold), the bank cards and withdrawal limits in
// the account database, and the bet and game history of the core service.

#include "backend/coreservice/records.h"
#include "backend/micros/money/money.h"
#include "tools/devplatform/families.h"
#include "tools/devplatform/services.h"

namespace tidedeck::devplatform {

namespace {

namespace db = testkit::db;
namespace money = micros::money;

std::int64_t UserOf(const std::string& sql) { return IntParam(testkit::FakeDbEngine::Params(sql), "@UserID"); }

}  // namespace

void ServeWallet(Backends& b) {
  Ledger& ledger = b.ledger;
  // The ledger tells both players of their new gold.
  On<money::Request_Transfer, money::Response_Transfer>(
      b.harness, money::kService, "GoldTransfer", [&ledger](const auto& q, auto& p) {
        Move m = ledger.Transfer(q.UserId, q.ToUserId, q.Amount);
        p.RetCode = m.code;
        p.StillAmount = m.gold;
        p.Success = m.code == 1;
        p.ErrMsg = m.message;
        return Error();
      });

  // One demo card for the first demo account; the others have none.
  b.db.Serve("Pay_BankInfo_GetList", [](const std::string& sql) {
    if (UserOf(sql) != 10001) return db::NoRows();
    return db::Rows({{db::Text("Alice Demo"), db::Text("6222000011112222"), db::Text("Demo Bank"),
                      db::Text("+966500000001"), db::Text("alice@example.com"), db::Text("1 Demo Street")}});
  });
  b.db.Serve("WS_SarnepWithdraw_GetInfo", [&ledger](const std::string& sql) {
    if (!ledger.Find(UserOf(sql))) return db::NoRows();
    return db::Rows({{db::Int(2), db::Int(3), db::Int(5000000), db::Int(1000000), db::Int(3), db::Int(5), db::Int(10000)}});
  });

  b.core.Answer("BetList", Ok(R"([{"GameID":50,"BetZone":"line","Amount":1000,"WinAmount":2500,)"
                              R"("Crdate":"2024-05-01 20:15:00"}])"));
  b.core.Answer("GameHistory", Ok(R"({"RecordCount":1,"List":[{"GameID":50,"GameName":"slot",)"
                                  R"("Amount":1500,"Crdate":"2024-05-01 20:15:00"}]})"));
  b.core.Answer("GetGameCount", [&ledger](const testkit::FakeCore::Call& call) {
    const auto q = call.Decode<coreservice::GetGameCount_req>();
    return ledger.Find(q.UserId) ? Ok(R"({"GameCount":12,"WinCount":5})") : coreservice::Response{};
  });
}

}  // namespace tidedeck::devplatform
