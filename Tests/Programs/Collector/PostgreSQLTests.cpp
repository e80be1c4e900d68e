// What zrcollector does only with PostgreSQL.
#include "Collector/PostgreSQL.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <set>
#include <vector>

#include "ChildProcess.h"
#include "Collector/Reader.h"
#include "Collector/Server.h"
#include "PostgreSQLServer.h"

namespace zorvane::collector {
namespace {

json report(const std::string& bid) {
  return {{"viewsCount", 1},
          {"viewsInfo", {{{"EVENT_ACTION", "Bought"}}}},
          {"identifiers", {{"zrv_user_id", "42"}}},
          {"meta", {{"bid", bid}, {"request_time", "now"}, {"session", {{"session_id", bid}}}}},
          {"query_params", {{"unique_id", "device"}}}};
}

// The status; "stored" of the response is counted.
int post(int port, const json& body, std::atomic<int>& stored) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300);
  const auto result =
      client.Post("/v1/report/APP", {{kSignatureHeader, *signatureOf(body)}}, body.dump(), "application/json");
  if (!result) return -1;
  if (result->status == 200) stored += json::parse(result->body)["stored"].get<bool>();
  return result->status;
}

TEST(PostgreSQL, ProgramsAtTheSameTimeStoreEachBatchOnceAndNoPageMissesOne) {
  const PostgreSQLServer server;
  const std::vector<std::string> arguments{"--quiet", "--db", server.url()};
  ChildProcess programs[] = {{ZR_COLLECTOR_PROGRAM, arguments}, {ZR_COLLECTOR_PROGRAM, arguments}};
  std::vector<int> ports;
  for (ChildProcess& program : programs) {
    const std::string line = program.readLine().value_or("");
    ASSERT_EQ(line.substr(0, 14), "{\"listening\": ");
    ports.push_back(std::atoi(line.c_str() + line.rfind(':') + 1));
  }
  constexpr int kBatches = 60;
  std::atomic<int> stored = 0, clients = 0;
  std::vector<std::future<void>> running;
  for (const int port : {ports[0], ports[1], ports[0], ports[1]}) {
    running.push_back(std::async(std::launch::async, [&stored, &clients, port, first = clients++ * 20] {
      for (int i = 0; i < kBatches; ++i) {
        EXPECT_EQ(post(port, report(std::to_string((first + i) % kBatches)), stored), 200);
      }
      --clients;
    }));
  }
  Session session(server.url());
  Reader reader(session);
  Query query;
  query.ascending = true;
  query.after = 0;
  std::set<std::int64_t> seen;
  for (bool isLast = false; !isLast;) {
    isLast = clients == 0;
    for (const json& event : json::parse(reader.list(viewNamed("events"), query))) {
      query.after = event["id"].get<std::int64_t>();
      seen.insert(*query.after);
    }
  }
  EXPECT_EQ(stored, kBatches);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kBatches));
  EXPECT_EQ(reader.summary()["duplicates"], 3 * kBatches);
  EXPECT_EQ(json::parse(reader.list(viewNamed("users"), Query()))[0]["batches"], kBatches);
}

TEST(PostgreSQL, WithoutItNothingIsAcceptedAndItsReturnIsNoticed) {
  PostgreSQLServer server;
  Options options;
  options.database = server.url();
  options.quiet = true;
  Server collector(options);
  collector.start();
  httplib::Client client("127.0.0.1", collector.port());
  client.set_read_timeout(300);
  const auto expect = [&](int ready, int list, int posted) {
    std::atomic<int> stored = 0;
    EXPECT_EQ(post(collector.port(), report("bid" + std::to_string(posted)), stored), posted);
    EXPECT_EQ(client.Get("/readyz")->status, ready);
    EXPECT_EQ(client.Get("/api/summary")->status, list);
    EXPECT_EQ(client.Get("/healthz")->status, 200);
  };
  expect(200, 200, 200);
  server.stop();
  expect(503, 500, 500);
  server.start();
  expect(200, 200, 200);
  server.stop();
  server.start();
  std::atomic<int> stored = 0;
  EXPECT_EQ(post(collector.port(), report("last"), stored), 200);
  EXPECT_EQ(json::parse(client.Get("/api/summary")->body)["events"], 2);
  EXPECT_EQ(json::parse(client.Get("/api/summary")->body)["duplicates"], 1);
}

TEST(PostgreSQL, AProgramThatCannotUseItSaysWhyAndNoPassword) {
  const PostgreSQLServer server;
  Session session(server.url());
  const auto messageOf = [](const std::string& url) {
    ChildProcess program(ZR_COLLECTOR_PROGRAM, {"--db", url});
    std::string text;
    while (const auto line = program.readLine()) text += *line + "\n";
    EXPECT_EQ(program.wait(), 1);
    return text;
  };
  const std::string notURL =
      "zrcollector: cannot use the database of PostgreSQL: it is no URL like "
      "postgresql://USER:PASSWORD@HOST:PORT/DATABASE; in a password @ is written %40, and / %2F\n";
  for (const char* url : {"postgresql://u:secr/et@127.0.0.1/db", "postgresql://u:secr@et@127.0.0.1/db",
                          "postgresql://u:secret@[::1/db", "postgresql://u:secret%zz@127.0.0.1/db"}) {
    EXPECT_EQ(messageOf(url), notURL) << url;
  }
  const std::string name = "zrcollector: cannot use the database postgresql://postgres@";
  EXPECT_EQ(messageOf("postgresql://postgres:secret@127.0.0.1:1/db"),
            name + "127.0.0.1:1/db: connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n");
  session << "UPDATE zrcollector SET version = 1";
  std::string message = messageOf(server.url());
  EXPECT_TRUE(message.ends_with(": another release made its tables (of version 1, not 2); name an empty database\n"))
      << message;
  EXPECT_EQ(message.find("secret"), message.npos);
  session << "DROP TABLE zrcollector";
  message = messageOf(server.url());
  EXPECT_TRUE(message.ends_with(": another program uses it; name an empty database\n")) << message;
}

}  // namespace
}  // namespace zorvane::collector
