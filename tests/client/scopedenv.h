// An environment variable set (or, with null, removed) for the life of
// the object, then put back as it was.

#ifndef VX_TESTS_CLIENT_SCOPEDENV_H
#define VX_TESTS_CLIENT_SCOPEDENV_H

#include <cstdlib>
#include <string>

// Sets (or with null removes) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

#endif
