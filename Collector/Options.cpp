#include "Collector/Options.h"

#include <sstream>

#include "CommandLine/CommandLine.h"

namespace zorvane::collector {

namespace {

// Does not repeat the value, which may hold a password.
std::string refuseOtherServers(const std::string& servers) {
  std::istringstream parts(servers + ",");
  for (std::string address; std::getline(parts, address, ',');) {
    const std::size_t colon = address.find("://");
    const std::string scheme = address.substr(0, colon);
    if ((scheme != "nats" && scheme != "tls") || colon + 3 >= address.size()) {
      return "must be addresses like nats://HOST:PORT, separated by commas";
    }
  }
  return "";
}

// Does not repeat the value, which may hold a password.
std::string refuseOtherDatabases(const std::string& database) {
  const bool isURL = database.find("://") != std::string::npos;
  if (!isURL || database.starts_with("postgresql://") || database.starts_with("postgres://")) return "";
  return "must be a file or a URL like postgresql://USER:PASSWORD@HOST:PORT/DATABASE";
}

}  // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  CommandLine line("zrcollector",
                   "A collection service. It listens on the loopback address only; its first line on\n"
                   "standard output is {\"listening\": \"http://127.0.0.1:PORT\"}. SIGINT and SIGTERM end it cleanly.",
                   "Example, whose page a browser shows at http://127.0.0.1:8080/:\n"
                   "  zrcollector --port 8080 --db collected.db\n"
                   "Example for several machines: some collectors publish to a stream, others store what it holds:\n"
                   "  zrcollector --port 8080 --stream nats://a:4222,nats://b:4222,nats://c:4222\n"
                   "  zrcollector --from nats://a:4222,nats://b:4222,nats://c:4222 --db collected.db");
  line.add_option("--port", options.port, "the port; 0 (default) takes a free one")
      ->option_text("N")
      ->check(wholeNumberUpTo(65535));
  CLI::Option* const database =
      line.add_option("--db", options.database,
                      "the SQLite database, or postgresql://USER:PASSWORD@HOST:PORT/DATABASE; without it everything is "
                      "kept in memory")
          ->type_name("FILE")
          ->check(refuseEmpty)
          ->check(refuseOtherDatabases);
  line.add_option("--stream", options.stream, "publishes what it accepts to a NATS JetStream instead of storing it")
      ->type_name("SERVERS")
      ->check(refuseOtherServers)
      ->excludes(database)
      ->excludes(line.add_option("--from", options.from, "also stores what the stream of --stream holds")
                     ->type_name("SERVERS")
                     ->check(refuseOtherServers)
                     ->needs(database));
  line.add_option("--record", options.record,
                  "appends one JSON line per request: method, path, headers, body, status (0: no response was sent)")
      ->type_name("FILE")
      ->check(refuseEmpty);
  line.add_flag("--quiet", options.quiet,
                "nothing on standard error while running, unless the record cannot be written")
      ->disable_flag_override();
  const std::string faults = "Injected faults, to test a client";
  line.add_option("--fail-every", options.failEvery, "every N-th POST is answered 503 and its content is not stored")
      ->option_text("N")
      ->check(wholeNumberUpTo(1'000'000'000))
      ->group(faults);
  line.add_option("--drop-every", options.dropEvery,
                  "every N-th POST that --fail-every leaves is handled, but its connection closed without a response")
      ->option_text("N")
      ->check(wholeNumberUpTo(1'000'000'000))
      ->group(faults);
  line.add_option("--delay-ms", options.delayMilliseconds, "every POST is answered N milliseconds late")
      ->option_text("N")
      ->check(wholeNumberUpTo(600'000))
      ->group(faults);
  options.information = line.read(arguments);
  return options;
}

}  // namespace zorvane::collector
