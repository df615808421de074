// SQLite as the benchmarks' peer: statements that must succeed, and a
// database opened with durability equal to the model store's write-back.
#pragma once

#include <errno.h>  // program_invocation_short_name

#include <string>

#include <sqlite3.h>

#include "bench/Harness.h"

namespace bench {

inline void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    Die(program_invocation_short_name, std::string(sql) + ": " + (error ? error : "?"));
  }
}

inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Die(program_invocation_short_name, sql);
  return s;
}

// The rollback journal and synchronous FULL, as our write-back syncs its
// journal and the file; a cache that holds everything in memory, as the
// model store does, reading through a memory map of the file.
inline sqlite3* OpenDurable(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die(program_invocation_short_name, "sqlite3_open " + path);
  Exec(db, "PRAGMA cache_size = -4000000");  // KiB: everything stays in memory
  Exec(db, "PRAGMA journal_mode = DELETE");
  Exec(db, "PRAGMA synchronous = FULL");
  Exec(db, "PRAGMA mmap_size = 4000000000");  // reads straight from the mapped file
  return db;
}

}  // namespace bench
