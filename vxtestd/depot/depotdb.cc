#include "vxtestd/depot/depotdb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The state of the depot. Revisions are numbered from 1 per file; a
// change lists the file revisions it made. `pending` holds the changes
// whose archives were written aside and are still to be renamed into
// place (the database row is the commit point of a submit).
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS users(name TEXT PRIMARY KEY, salt TEXT NOT NULL, digest TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS tickets(ticket TEXT PRIMARY KEY, user TEXT NOT NULL, expires INTEGER NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS clients(name TEXT PRIMARY KEY, owner TEXT NOT NULL, root TEXT NOT NULL,"
    " description TEXT NOT NULL, updated INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, head INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS revisions(path TEXT NOT NULL, rev INTEGER NOT NULL, change INTEGER NOT NULL,"
    " action TEXT NOT NULL, type TEXT NOT NULL, digest TEXT NOT NULL, size INTEGER NOT NULL,"
    " PRIMARY KEY(path, rev));"
    "CREATE INDEX IF NOT EXISTS revisions_by_change ON revisions(change);"
    "CREATE TABLE IF NOT EXISTS changes(change INTEGER PRIMARY KEY, user TEXT NOT NULL, client TEXT NOT NULL,"
    " date INTEGER NOT NULL, description TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS have(client TEXT NOT NULL, path TEXT NOT NULL, rev INTEGER NOT NULL,"
    " PRIMARY KEY(client, path));"
    "CREATE TABLE IF NOT EXISTS opened(client TEXT NOT NULL, path TEXT NOT NULL, user TEXT NOT NULL,"
    " action TEXT NOT NULL, type TEXT NOT NULL, base INTEGER NOT NULL, PRIMARY KEY(client, path));"
    "CREATE TABLE IF NOT EXISTS locks(path TEXT PRIMARY KEY, client TEXT NOT NULL, user TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS resolves(client TEXT NOT NULL, path TEXT NOT NULL, base INTEGER NOT NULL,"
    " theirs INTEGER NOT NULL, PRIMARY KEY(client, path));"
    "CREATE TABLE IF NOT EXISTS pending(change INTEGER PRIMARY KEY, dir TEXT NOT NULL);"
    // Labels name one revision of each file they hold; a moved file's
    // first revision names the revision it came from; the typemap is a
    // setting (its form).
    "CREATE TABLE IF NOT EXISTS labels(name TEXT PRIMARY KEY, owner TEXT NOT NULL, description TEXT NOT NULL,"
    " updated INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS labelrevs(label TEXT NOT NULL, path TEXT NOT NULL, rev INTEGER NOT NULL,"
    " PRIMARY KEY(label, path));"
    "CREATE TABLE IF NOT EXISTS moves(path TEXT NOT NULL, rev INTEGER NOT NULL, frompath TEXT NOT NULL,"
    " fromrev INTEGER NOT NULL, PRIMARY KEY(path, rev));"
    "CREATE TABLE IF NOT EXISTS openmoves(client TEXT NOT NULL, path TEXT NOT NULL, frompath TEXT NOT NULL,"
    " PRIMARY KEY(client, path));"
    "CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);";

constexpr int kBusyMs = 30000;

}  // namespace

DepotDb::~DepotDb() {
  if (db) sqlite3_close(db);
}

std::string DepotDb::LastError() const { return db ? sqlite3_errmsg(db) : "no database"; }

bool DepotDb::Open(const std::string &path, std::string *error) {
  // The login tickets answer for their users, so only the server's owner
  // may read the file; SQLite gives its -wal and -shm files the same mode.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || fchmod(fd, 0600) != 0) {
    *error = std::string(fd < 0 ? "open: " : "chmod: ") + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = path + ": " + LastError();
    return false;
  }
  // Several server processes share the file: writers wait for each other
  // instead of failing, and readers do not block the writer.
  sqlite3_busy_timeout(db, kBusyMs);
  if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", error))
    return false;
  if (!Exec(kSchema, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool DepotDb::Exec(const char *sql, std::string *error) {
  char *msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  *error = msg ? msg : LastError();
  sqlite3_free(msg);
  return false;
}

bool DepotDb::InAutocommit() const { return sqlite3_get_autocommit(db) != 0; }

void DepotDb::Rollback() {
  if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

DepotStmt::DepotStmt(DepotDb *db, const char *sql) : db(db) {
  if (sqlite3_prepare_v2(db->Handle(), sql, -1, &stmt, nullptr) != SQLITE_OK) failed = true;
}

DepotStmt::~DepotStmt() { sqlite3_finalize(stmt); }

DepotStmt &DepotStmt::Bind(int i, const std::string &v) {
  if (stmt) sqlite3_bind_text(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

DepotStmt &DepotStmt::Bind(int i, int64_t v) {
  if (stmt) sqlite3_bind_int64(stmt, i, v);
  return *this;
}

bool DepotStmt::Step() {
  // A statement that could not be prepared fails every time it runs.
  if (!stmt) failed = true;
  if (failed) return false;
  int r = sqlite3_step(stmt);
  if (r == SQLITE_ROW) return true;
  if (r != SQLITE_DONE) failed = true;
  return false;
}

bool DepotStmt::Done(std::string *error) {
  while (Step()) {
  }
  if (!failed) return true;
  *error = db->LastError();
  return false;
}

void DepotStmt::Reset() {
  if (!stmt) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  failed = false;
}

std::string DepotStmt::Text(int col) {
  const unsigned char *t = sqlite3_column_text(stmt, col);
  return t ? std::string(reinterpret_cast<const char *>(t), sqlite3_column_bytes(stmt, col)) : std::string();
}

int64_t DepotStmt::Int(int col) { return sqlite3_column_int64(stmt, col); }
