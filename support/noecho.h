// Turns terminal echo off on standard input while a password is typed: on
// from construction to destruction. An interrupt meanwhile restores the
// terminal too (through `signaler`). Nothing happens when standard input is
// not a terminal.

#ifndef VX_SUPPORT_NOECHO_H
#define VX_SUPPORT_NOECHO_H

#include <termios.h>

class NoEcho {
 public:
  NoEcho();
  NoEcho(const NoEcho &) = delete;
  NoEcho &operator=(const NoEcho &) = delete;
  // Restores the terminal and writes the newline the user's Enter did not.
  ~NoEcho();

 private:
  static void OnIntr(void *self);
  void Restore();
  struct termios saved;
  struct termios modified;
  bool registered = false;
  bool echoOff = false;
};

#endif
