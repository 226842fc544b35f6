// zorax-server's command line.
#include <cstdlib>
#include <fstream>
#include <string>

#include "server/http_rules.h"
#include "server/server.h"

namespace zorax::server {

namespace {

// The first line of `path`: a database's address kept out of sight.
bool ReadDatabaseFile(const std::string& path, std::string& url, std::string& error) {
  // Only the first line is read. A missing, unreadable or empty file fails, with the path in the
  // error.
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    error = "--database-file: cannot read " + path;
    return false;
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  url = line;
  return true;
}

// The whole text must parse as a double within [low, high], both ends inclusive: "8080" passes,
// while "80x" and "" fail. Callers cast to int or long, which truncates, so "--workers 1.9" gives
// 1.
bool Number(const std::string& text, double low, double high, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && out >= low && out <= high;
}

}  // namespace

bool ParseServerOptions(int argc, char** argv, ServerOptions& o, bool& help, std::string& error) {
  // Starts from ServerOptions' defaults on every call, so options not given keep those values and
  // an earlier parse leaves nothing behind.
  o = ServerOptions{};
  help = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    // The checking child: --check FILE BASE RATE.
    if (arg == "--check") {
      // --check needs its three following arguments: argv[i+1] to argv[i+3] must exist.
      if (i + 3 >= argc) {
        error = "--check needs a file and two numbers";
        return false;
      }
      o.checkFile = argv[++i];
      double base = 0, rate = 0;
      // Base from 0.1 to 1e5 seconds, rate from 0 to 1e3. The parse returns at once, so arguments
      // after the three operands are not read, and the database rules below are skipped.
      if (!Number(argv[++i], 0.1, 1e5, base) || !Number(argv[++i], 0, 1e3, rate)) {
        error = "--check: bad limits";
        return false;
      }
      o.limits.baseSeconds = base;
      o.limits.secondsPerRecorded = rate;
      return true;
    }
    std::string name = arg, value;
    std::size_t eq = arg.find('=');
    // Takes two forms. "--name=value" splits at the first '='; "--name value" takes the next
    // argument and steps over it. An argument not starting with "--" matches no name below and
    // ends as an unknown option or an unexpected argument.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[i + 1];
      if (arg.rfind("--", 0) == 0) ++i;
    }
    double n = 0;
    // The bounds are printed as whole numbers, for example "from 1 to 1000000" for
    // --connections-per-address.
    auto number = [&](double low, double high) {
      if (Number(value, low, high, n)) return true;
      error = "option '" + name + "' needs a number from " + std::to_string(static_cast<long>(low)) + " to " +
              std::to_string(static_cast<long>(high));
      return false;
    };
    if (name == "--data") {
      o.dataDir = value;
    } else if (name == "--database") {
      o.database = value;
    } else if (name == "--database-file") {
      if (!ReadDatabaseFile(value, o.database, error)) return false;
    } else if (name == "--trust-proxy") {
      std::size_t start = 0;
      for (;;) {
        std::size_t comma = value.find(',', start);
        std::string one = value.substr(start, comma == std::string::npos ? comma : comma - start);
        auto address = CanonicalAddress(one);
        if (!address) {
          error = "--trust-proxy takes addresses (ADDR[,ADDR]), not '" + LogSafe(one, 60) + "'";
          return false;
        }
        o.trustedProxies.push_back(*address);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (name == "--connections-per-address") {
      if (!number(1, 1e6)) return false;
      o.connectionsPerAddress = static_cast<int>(n);
    } else if (name == "--queued-per-address") {
      if (!number(1, 1e9)) return false;
      o.queuedPerAddress = static_cast<long>(n);
    } else if (name == "--keep-rejected") {
      if (!number(1, 1e7)) return false;
      o.keepRejectedSeconds = static_cast<int>(n);
    } else if (name == "--site") {
      o.site = value;
    } else if (name == "--remove") {
      o.remove = value;
    } else if (name == "--listen") {
      // Splits at the last colon, so "::1:8080" is host "::1" and port 8080. ":8080" (empty host)
      // is refused; port 0 is accepted.
      std::size_t colon = value.rfind(':');
      double port = 0;
      if (colon == std::string::npos || colon == 0 || !Number(value.substr(colon + 1), 0, 65535, port)) {
        error = "--listen needs HOST:PORT";
        return false;
      }
      o.host = value.substr(0, colon);
      o.port = static_cast<int>(port);
    } else if (name == "--workers") {
      if (!number(0, 64)) return false;
      o.workers = static_cast<int>(n);
    } else if (name == "--lease") {
      if (!number(1, 86400)) return false;
      o.leaseSeconds = static_cast<int>(n);
    } else if (name == "--queue-max") {
      if (!number(1, 1e9)) return false;
      o.queueMax = static_cast<long>(n);
    } else if (name == "--submits-per-minute") {
      if (!number(0, 1e6)) return false;
      o.submitsPerMinute = n;
    } else if (name == "--submit-burst") {
      if (!number(1, 1e6)) return false;
      o.submitBurst = static_cast<int>(n);
    } else if (name == "--check-seconds") {
      if (!number(1, 3600)) return false;
      o.limits.baseSeconds = n;
    } else if (name == "--check-rate") {
      if (!number(0, 100)) return false;
      o.limits.secondsPerRecorded = n;
    } else if (name == "--check-ceiling") {
      if (!number(1, 86400)) return false;
      o.limits.ceilingSeconds = static_cast<int>(n);
    } else if (name == "--threads") {
      if (!number(1, 256)) return false;
      o.threads = static_cast<int>(n);
    } else {
      error = arg.rfind("-", 0) == 0 ? "unknown option '" + arg + "'" : "unexpected argument '" + arg + "'";
      return false;
    }
    // Checked only after a name matched, so "--data=" or a trailing "--site" ends here. A handler
    // that already failed on the empty value returns its own message first.
    if (value.empty()) {
      error = "option '" + name + "' needs a value";
      return false;
    }
  }
  // --help returns before the storage rules, so help works without a database or folder.
  if (help) return true;
  // The database's address holds its password: from a file or the
  // environment, it stays off the command line that every user can read.
  if (o.database.empty()) {
    // The environment is read only when the command line gave no database. ZORAX_DATABASE wins
    // over ZORAX_DATABASE_FILE.
    const char* url = std::getenv("ZORAX_DATABASE");
    const char* file = std::getenv("ZORAX_DATABASE_FILE");
    if (url != nullptr && url[0] != '\0') {
      o.database = url;
    } else if (file != nullptr && file[0] != '\0' && !ReadDatabaseFile(file, o.database, error)) {
      return false;
    }
  }
  // A database given, --data (as the service passes it) is not used.
  if (!o.database.empty()) o.dataDir.clear();
  // After the clearing above both cannot be set, so this error catches the case where neither was
  // given.
  if (o.dataDir.empty() == o.database.empty()) {
    error = "give either --data DIR (SQLite) or --database postgresql://...";
    return false;
  }
  // Only these two scheme prefixes are taken; anything else is refused before a connection is
  // tried.
  if (!o.database.empty() && o.database.rfind("postgresql://", 0) != 0 && o.database.rfind("postgres://", 0) != 0) {
    error = "--database takes a postgresql:// address";
    return false;
  }
  return true;
}

std::string ServerUsage() {
  // The defaults named in this text are set elsewhere, by ServerOptions and Workers.
  return "Usage: zorax-server (--data DIR | --database postgresql://...) [OPTION]...\n"
         "The online high-score tables of ZORAX: every submitted run is replayed in\n"
         "full, and only what the game itself computed reaches the tables.\n"
         "\n"
         "  --data DIR              keep everything in DIR (SQLite: DIR/zorax.db and\n"
         "                          the recordings in DIR/runs)\n"
         "  --database URL          keep everything in PostgreSQL; any number of\n"
         "                          servers may share it (the address is seen by\n"
         "                          every user: better --database-file or the\n"
         "                          variable ZORAX_DATABASE)\n"
         "  --database-file FILE    the PostgreSQL address from the first line of FILE\n"
         "                          (or the variable ZORAX_DATABASE_FILE)\n"
         "  --listen HOST:PORT      where to answer (default 127.0.0.1:8080; port 0:\n"
         "                          any free port, the log says which)\n"
         "  --site DIR              serve the browser version from DIR under /play/\n"
         "  --workers N             runs checked at once by this process (default 1;\n"
         "                          0: serve only)\n"
         "  --queue-max N           waiting runs before submissions get 503 (1000)\n"
         "  --queued-per-address N  runs of one address waiting for their check (20)\n"
         "  --submits-per-minute N  per address (30), in bursts of --submit-burst (10);\n"
         "                          an IPv6 address counts by its /64\n"
         "  --connections-per-address N  open at once (64)\n"
         "  --trust-proxy ADDR[,ADDR]  reverse proxies whose X-Forwarded-For names the\n"
         "                          client (they are not limited themselves)\n"
         "  --keep-rejected N       seconds a rejected run's recording is kept (600)\n"
         "  --check-seconds N       processor time of any check (10), plus\n"
         "  --check-rate N          this much per recorded second (0.5)\n"
         "  --check-ceiling N       never more processor time than this (300)\n"
         "  --lease N               seconds a claimed run stays with this process\n"
         "                          before others may take it (ceiling + 30)\n"
         "  --threads N             event loops (default: one per core)\n"
         "  --remove ID             take a run off the tables, then exit\n"
         "  -h, --help              show this help and exit\n";
}

}  // namespace zorax::server
