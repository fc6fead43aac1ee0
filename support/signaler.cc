#include "support/signaler.h"

#include <signal.h>
#include <unistd.h>

#include <utility>

Signaler signaler;

Signaler::Signaler() { Catch(); }

// One node at a time, so a long list does not recurse through the nodes.
Signaler::~Signaler() {
  while (list) list = std::move(list->next);
}

void Signaler::Catch() {
  void (*previous)(int) = signal(SIGINT, OnSignal);
  // A second Catch must not forget the disposition found the first time.
  if (previous == OnSignal) return;
  istat = previous;
  if (previous != SIG_DFL && previous != SIG_IGN) signal(SIGINT, previous);
}

void Signaler::Block() { signal(SIGINT, SIG_IGN); }

void Signaler::OnIntr(void (*callback)(void *), void *arg) {
  list.reset(new Node{std::move(list), callback, arg});
}

void Signaler::DeleteOnIntr(void *arg) {
  for (std::unique_ptr<Node> *p = &list; *p; p = &(*p)->next) {
    if ((*p)->arg == arg) {
      *p = std::move((*p)->next);
      return;
    }
  }
}

void Signaler::Intr() {
  // A callback may remove its own registration while we walk.
  for (Node *n = list.get(), *next; n; n = next) {
    next = n->next.get();
    n->callback(n->arg);
  }
}

void Signaler::OnSignal(int) {
  signal(SIGINT, signaler.istat ? signaler.istat : SIG_DFL);
  signaler.Intr();
  // Stdio may be mid-operation in the interrupted code: leave it alone.
  _exit(255);
}
