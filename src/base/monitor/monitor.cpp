/*
 * Answers the operators' HTTP requests with process figures as JSON or with files and listings
 * from the log directory. Server::Listen hands an http::Server a handler that passes each request
 * through Answer to Route, which picks DiagnosticJSON, ServeLogs or an error reply. ServeLogs
 * resolves the path on disk and returns a file, a Listing or a redirect. The registered figures
 * are the shared state here, kept in one map behind g_gauges_mu because modules change it while
 * requests read it.
 */
#include "base/monitor/monitor.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "base/http/client.h"
#include "base/http/server.h"
#include "base/log/log.h"
#include "base/runtime/runtime.h"
#include "base/utils/gofmt.h"

namespace tidedeck::monitor {

namespace fs = std::filesystem;
using Reply = http::ServerReply;

namespace {

// Set during static initialisation, so uptime counts from about process start; the steady clock
// keeps it unaffected by changes to the wall time.
const auto kStarted = std::chrono::steady_clock::now();

std::mutex g_gauges_mu;
std::map<std::string, Figure, std::less<>>& Gauges() {
  // Allocated once and not destroyed, so a request or module that is still running at process exit
  // finds the map intact.
  static auto* m = new std::map<std::string, Figure, std::less<>>();
  return *m;
}

// A field of /proc/self/status such as "VmRSS:\t  1234 kB" as its number.
std::int64_t ProcStatusField(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow the key directly, so a longer field name with the same beginning does
    // not match.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
      try {
        // stoll skips the leading blanks and stops at the unit, so "\t  1234 kB" gives 1234. A
        // missing or unreadable field gives 0.
        return std::stoll(line.substr(key.size() + 1));
      } catch (...) {
        return 0;
      }
    }
  }
  return 0;
}

Reply Text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply NotFound() { return Text(404, "404 page not found\n"); }

Reply Redirect(std::string location) {
  Reply r = Text(301, "");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

std::string HTMLEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// True when p (resolved) lies inside root (resolved).
bool Inside(const fs::path& root, const fs::path& p) {
  // Compares whole path components, not characters: "/var/log2" is not inside "/var/log", though
  // the text begins the same. The root counts as inside itself. Both paths must be canonical, or a
  // ".." or a link would defeat the comparison.
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// The directory listing in the form operators know from the platform's file server.
Reply Listing(const fs::path& root, const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A read error ends the loop, and the page then shows the names gathered so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rec;
    fs::path real = fs::canonical(it->path(), rec);
    if (rec || !Inside(root, real)) continue;  // a link that leaves the directory is not shown
    // The entry keeps its own name, not that of a link's target, while the slash for a directory
    // depends on the target.
    std::string name = it->path().filename().string();
    if (fs::is_directory(real, rec)) name += '/';
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  Reply r;
  r.content_type = "text/html; charset=utf-8";
  r.body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  // The links are relative, so they lead to the right place only when the page's own address ends
  // in a slash; ServeLogs redirects to ensure that.
  for (const auto& n : names) r.body += "<a href=\"" + http::EscapeComponent(n, true) + "\">" + HTMLEscape(n) + "</a>\n";
  r.body += "</pre>\n";
  return r;
}

// "/logs/...": only files and directories inside the log directory; "..", empty
// segments (absolute paths) and links that lead outside are not found.
Reply ServeLogs(const fs::path& log_dir, const std::vector<std::string>& segs, std::string_view encoded_path) {
  std::vector<std::string> rest(segs.begin() + 1, segs.end());
  // A trailing slash shows up as an empty last segment: "/logs/a/" arrives as "logs", "a", "" and
  // leaves "a" with want_dir set. For "/logs/" nothing is left, which means the root.
  bool want_dir = !rest.empty() && rest.back().empty();
  if (want_dir) rest.pop_back();
  for (const auto& s : rest) {
    // The segments are already decoded, so an encoded slash appears here as a real one and would
    // add a path level if it were let through.
    if (s.empty() || s == "." || s == ".." || s.find('/') != std::string::npos ||
        s.find('\0') != std::string::npos)
      return NotFound();
  }
  std::error_code ec;
  fs::path root = fs::canonical(log_dir, ec);
  if (ec) return NotFound();
  fs::path p = root;
  for (const auto& s : rest) p /= s;
  // Links are resolved before the Inside check, and the resolved path is the one used from here
  // on. A path that does not exist fails here too.
  fs::path real = fs::canonical(p, ec);
  if (ec || !Inside(root, real)) return NotFound();
  auto st = fs::status(real, ec);
  if (ec) return NotFound();
  if (fs::is_directory(st)) {
    // The path is sent back still encoded, so escaped characters in directory names survive the
    // redirect.
    if (!want_dir) return Redirect(std::string(encoded_path) + "/");
    return Listing(root, real);
  }
  // A file asked for with a trailing slash is not found, nor are sockets, pipes and devices.
  if (!fs::is_regular_file(st) || want_dir) return NotFound();
  Reply r;
  r.file = real.string();
  return r;
}

Reply Route(std::string_view method, std::string_view target, const std::string& log_dir) {
  // HEAD takes the same route as GET; the reply is built in full either way.
  if (method != "GET" && method != "HEAD") return Text(405, "Method not allowed\n");
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return NotFound();
  std::vector<std::string> segs;
  for (auto s : parsed->segments()) segs.emplace_back(s);
  if (segs.size() == 2 && segs[0] == "debug" && segs[1] == "vars") {
    Reply r;
    r.content_type = "application/json; charset=utf-8";
    r.body = DiagnosticJSON() + "\n";
    return r;
  }
  // An empty log_dir switches the whole "/logs" branch off, so such requests end in the 404 below.
  if (!log_dir.empty() && !segs.empty() && segs[0] == "logs" && parsed->is_path_absolute()) {
    if (segs.size() == 1) return Redirect("/logs/");
    return ServeLogs(log_dir, segs, parsed->encoded_path());
  }
  return NotFound();
}

// Every answer of the monitor tells the browser not to guess the type.
Reply Answer(const http::ServerRequest& req, const std::string& log_dir) {
  Reply r = Route(req.method, req.target, log_dir);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

}  // namespace

void SetGauge(std::string name, Figure read) {
  std::lock_guard lk(g_gauges_mu);
  Gauges()[std::move(name)] = std::move(read);
}

void RemoveGauge(std::string_view name) {
  std::lock_guard lk(g_gauges_mu);
  auto it = Gauges().find(name);
  if (it != Gauges().end()) Gauges().erase(it);
}

std::string DiagnosticJSON() {
  std::map<std::string, Figure, std::less<>> gauges;
  {
    std::lock_guard lk(g_gauges_mu);
    // The figures are called on a copy, outside the lock, so a slow one does not hold up SetGauge
    // and one may register others without a deadlock. A figure can therefore still run just after
    // RemoveGauge returns, and what it captures must live long enough for that.
    gauges = Gauges();
  }
  std::map<std::string, std::int64_t> figures;
  for (const auto& [name, read] : gauges) {
    try {
      // An empty function or one that throws counts as 0, so a single bad figure does not cost the
      // whole page.
      figures[name] = read ? read() : 0;
    } catch (...) {
      figures[name] = 0;
    }
  }
  // Set after the gauges, so these three names win over a gauge registered under the same name.
  figures["uptime_seconds"] =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kStarted).count();
  // The kernel reports VmRSS in units of 1024 bytes: 1234 kB becomes 1263616.
  figures["rss_bytes"] = ProcStatusField("VmRSS") * 1024;
  figures["threads"] = ProcStatusField("Threads");
  boost::json::object obj;
  for (const auto& [name, value] : figures) obj[name] = value;
  return boost::json::serialize(obj);
}

struct Server::State {
  std::unique_ptr<http::Server> server;
};

Server::Server() = default;

Server::~Server() = default;

Error Server::Listen(const std::string& addr, const std::string& log_dir, runtime::Runtime* rt) {
  std::string dir;
  if (!log_dir.empty()) {
    std::error_code ec;
    // Made absolute once, so a later change of working directory does not move the logs; if that
    // fails, the path is used as given.
    dir = fs::absolute(log_dir, ec).string();
    if (ec) dir = log_dir;
  }
  http::ServerOptions options;
  options.log_requests = false;
  options.header_limit = 8 * 1024;
  options.body_limit = 8 * 1024;
  options.write_timeout = std::chrono::minutes(5);  // a whole log file
  options.runtime = rt != nullptr ? rt : &runtime::Default();
  auto server = std::make_unique<http::Server>([dir](const http::ServerRequest& req) { return Answer(req, dir); },
                                               options);
  // On failure the local server is dropped and state_ stays as it was, so Port() still gives 0 if
  // no earlier Listen succeeded.
  if (Error err = server->Listen(addr)) return err;
  server->Start();
  state_ = std::make_shared<State>();
  state_->server = std::move(server);
  return Error();
}

int Server::Port() const { return state_ ? state_->server->Port() : 0; }

void Run(int port, std::string log_dir) {
  // Serves until the process ends.
  auto* server = new Server();
  if (auto err = server->Listen(gofmt::Sprintf(":%d", port), log_dir)) {
    log::Error("monitor: %v", err);
    delete server;
  }
}

}  // namespace tidedeck::monitor
