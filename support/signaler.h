// Clean-up on interrupt. Callbacks registered with the global `signaler`
// run, most recent first, when SIGINT arrives; then the process ends with
// status 255. They run inside the signal handler and must only undo local
// state (terminal settings, temporary files). The `arg` passed to OnIntr is
// only handed back; it must stay valid until DeleteOnIntr.

#ifndef VX_SUPPORT_SIGNALER_H
#define VX_SUPPORT_SIGNALER_H

#include <memory>

class Signaler {
 public:
  // Installs the interrupt handler.
  Signaler();
  Signaler(const Signaler &) = delete;
  Signaler &operator=(const Signaler &) = delete;
  ~Signaler();

  // Takes SIGINT over unless someone else installed a handler of their own.
  void Catch();
  // Ignores SIGINT from now on.
  void Block();
  void OnIntr(void (*callback)(void *), void *arg);
  // Removes the first registration with this argument.
  void DeleteOnIntr(void *arg);
  // Runs the callbacks, most recently registered first.
  void Intr();

 private:
  struct Node {
    std::unique_ptr<Node> next;
    void (*callback)(void *);
    void *arg;
  };
  static void OnSignal(int sig);
  std::unique_ptr<Node> list;
  void (*istat)(int) = nullptr;
};

extern Signaler signaler;

#endif
