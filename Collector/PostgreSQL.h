// What is specific to PostgreSQL.
#pragma once

#include "Collector/Database.h"

namespace zorvane::collector {

// The database is a URL, postgresql://USER:PASSWORD@HOST:PORT/DATABASE. An encoding other than UTF-8, tables with
// another kSchemaVersion and databases of other programs are refused. A lock is waited for up to 5 seconds, a
// connection also. Transactions that write exclude each other, in all programs. Throws std::runtime_error if it was
// left out of the build.
const Engine& postgreSQL();

}  // namespace zorvane::collector
