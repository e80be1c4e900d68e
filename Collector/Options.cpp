#include "Collector/Options.h"

namespace zorvane::collector {

Options parseOptions(const std::vector<std::string>& arguments) {
  Options options;
  CommandLine line("zrcollector",
                   "A collection service for one machine. It listens on the loopback address only; its first line on\n"
                   "standard output is {\"listening\": \"http://127.0.0.1:PORT\"}. SIGINT and SIGTERM end it cleanly.",
                   "Example, whose page a browser shows at http://127.0.0.1:8080/:\n"
                   "  zrcollector --port 8080 --db collected.db");
  line.add_option("--port", options.port, "the port; 0 (default) takes a free one")
      ->option_text("N")
      ->check(wholeNumberUpTo(65535));
  line.add_option("--db", options.database,
                  "the SQLite database, or postgresql://USER:PASSWORD@HOST:PORT/DATABASE; without it everything is "
                  "kept in memory")
      ->type_name("FILE")
      ->check(refuseEmpty);
  line.add_option("--record", options.record,
                  "appends one JSON line per request: method, path, headers, body, status (0: no response was sent)")
      ->type_name("FILE")
      ->check(refuseEmpty);
  line.add_flag("--quiet", options.quiet, "nothing on standard error while running");
  const std::string faults = "Injected faults, to test a client";
  line.add_option("--fail-every", options.failEvery, "every N-th POST is answered 503 and its content is not stored")
      ->option_text("N")
      ->check(wholeNumberUpTo(1'000'000'000))
      ->group(faults);
  line.add_option("--drop-every", options.dropEvery,
                  "every N-th of the other POSTs is handled, but its connection closed without a response")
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
