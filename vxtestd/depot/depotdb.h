// A thin handle on the depot's SQLite database: statements with bound
// values stepped row by row, and transactions. One `DepotDb` per process
// (a connection is never shared across a fork); it owns the connection
// and closes it when it goes. A `DepotStmt` borrows its `DepotDb`, which
// must outlive it.
//
// Every write happens inside `Begin`/`Commit`: the database serialises the
// writers of all connections, and a process that dies inside a
// transaction leaves nothing of it behind.

#ifndef VX_VXTESTD_DEPOT_DEPOTDB_H
#define VX_VXTESTD_DEPOT_DEPOTDB_H

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class DepotDb {
 public:
  DepotDb() = default;
  ~DepotDb();
  DepotDb(const DepotDb &) = delete;
  DepotDb &operator=(const DepotDb &) = delete;

  // Opens (creating it when missing) the database at `path` and makes
  // sure the tables exist. False with `error` set when it cannot.
  bool Open(const std::string &path, std::string *error);
  // Runs statements that return no rows.
  bool Exec(const char *sql, std::string *error);
  // A write transaction: taken at once, so two writers never deadlock
  // on an upgrade from reading.
  bool Begin(std::string *error) { return Exec("BEGIN IMMEDIATE", error); }
  bool Commit(std::string *error) { return Exec("COMMIT", error); }
  // Undoes an open transaction; harmless when none is open.
  void Rollback();
  // No transaction is open.
  bool InAutocommit() const;

  sqlite3 *Handle() { return db; }
  std::string LastError() const;

 private:
  sqlite3 *db = nullptr;
};

// One prepared statement. Values are bound by position from 1; `Step`
// gives true for each row; `Done` steps a statement that returns no rows.
class DepotStmt {
 public:
  DepotStmt(DepotDb *db, const char *sql);
  ~DepotStmt();
  DepotStmt(const DepotStmt &) = delete;
  DepotStmt &operator=(const DepotStmt &) = delete;

  DepotStmt &Bind(int i, const std::string &v);
  DepotStmt &Bind(int i, int64_t v);
  // A new row is there; false at the end or on an error (see Failed).
  bool Step();
  // Runs a statement without rows; false with `error` set when it failed.
  bool Done(std::string *error);
  bool Failed() const { return failed; }
  void Reset();

  std::string Text(int col);
  int64_t Int(int col);

 private:
  DepotDb *db;
  sqlite3_stmt *stmt = nullptr;
  bool failed = false;
};

#endif
