#include "support/signaler.h"

#include <signal.h>
#include <unistd.h>

Signaler signaler;

Signaler::Signaler() { Catch(); }

Signaler::~Signaler() {
  while (Node *n = list) {
    list = n->next;
    delete n;
  }
}

void Signaler::Catch() {
  void (*previous)(int) = signal(SIGINT, OnSignal);
  // A second Catch must not forget the disposition found the first time.
  if (previous == OnSignal) return;
  istat = previous;
  if (previous != SIG_DFL && previous != SIG_IGN) signal(SIGINT, previous);
}

void Signaler::Block() { signal(SIGINT, SIG_IGN); }

void Signaler::OnIntr(void (*callback)(void *), void *arg) { list = new Node{list, callback, arg}; }

void Signaler::DeleteOnIntr(void *arg) {
  for (Node **p = &list; *p; p = &(*p)->next) {
    if ((*p)->arg == arg) {
      Node *n = *p;
      *p = n->next;
      delete n;
      return;
    }
  }
}

void Signaler::Intr() {
  // A callback may remove its own registration while we walk.
  for (Node *n = list, *next; n; n = next) {
    next = n->next;
    n->callback(n->arg);
  }
}

void Signaler::OnSignal(int) {
  signal(SIGINT, signaler.istat ? signaler.istat : SIG_DFL);
  signaler.Intr();
  // Stdio may be mid-operation in the interrupted code: leave it alone.
  _exit(255);
}
