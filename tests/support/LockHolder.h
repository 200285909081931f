// A recorder holding a database's lock, for tests of what readers do
// meanwhile: a child process that runs a script on the database (taking the
// lock) and keeps it until the holder goes away.
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testing_support {

class LockHolder {
 public:
  LockHolder(const std::filesystem::path& database, const std::string& script) {
    int ready[2];
    if (pipe(ready) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      char taken = sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 1 : 0;
      (void)!write(ready[1], &taken, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char taken = 0;
    (void)!read(ready[0], &taken, 1);
    close(ready[0]);
    taken_ = taken == 1;
  }
  ~LockHolder() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool taken() const { return taken_; }

 private:
  pid_t child_ = -1;
  bool taken_ = false;
};

}  // namespace testing_support
