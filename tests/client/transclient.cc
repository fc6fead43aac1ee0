// Runs one command through the client API with character-set translation
// on, as a program built on the API would, and prints what reached the
// user interface, one line per call, with its bytes as they arrived.
//
//   transclient PORT DIALOG CONTENT FNAMES FORM [-a ANSWER]... COMMAND [ARG]...
//
// Each -a answers one prompt. Exits with Final's result.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/clientapi.h"
#include "recordinguser.h"
#include "support/error.h"

int main(int argc, char **argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: transclient PORT DIALOG CONTENT FNAMES FORM [-a ANSWER]... COMMAND [ARG]...\n");
    return 2;
  }
  RecordingUser ui;
  int i = 6;
  for (; i + 1 < argc && !std::strcmp(argv[i], "-a"); i += 2) ui.answers.push_back(argv[i + 1]);
  if (i >= argc) return 2;

  ClientApi api(&ui);
  api.SetTrans(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  api.SetPort(argv[1]);
  Error e;
  api.Init(&e);
  if (e.Test()) {
    ui.HandleError(&e);
  } else {
    api.SetArgv(argc - i - 1, argv + i + 1);
    api.Run(argv[i]);
  }
  for (const std::string &line : ui.log) std::printf("%s\n", line.c_str());
  Error fe;
  return api.Final(&fe);
}
