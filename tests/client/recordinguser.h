// A user interface that records every call as one line of text, answers
// prompts and input requests from what the test prepared, and edits files
// as the test says. What the tests compare is `log`.

#ifndef VX_TESTS_CLIENT_RECORDINGUSER_H
#define VX_TESTS_CLIENT_RECORDINGUSER_H

#include <deque>
#include <string>
#include <vector>

#include "client/clientuser.h"

class RecordingUser : public ClientUser {
 public:
  void InputData(StrBuf *buf, Error *e) override;
  void HandleError(Error *e) override;
  void Message(Error *e) override;
  void OutputError(char *errBuf) override;
  void OutputInfo(char level, char *data) override;
  void OutputBinary(char *data, int length) override;
  void OutputText(char *data, int length) override;
  void OutputStat(StrDict *dict) override;
  void Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) override;
  void ErrorPause(char *errBuf, Error *e) override;
  void Edit(FileSys *f1, Error *e) override;
  void Finished() override;

  std::vector<std::string> log;
  // Answers for Prompt, in order; none left means end of input.
  std::deque<std::string> answers;
  std::string input;
  // Written over the file by Edit, unless `keepForm`.
  std::string editedForm;
  bool keepForm = false;
  int finished = 0;
};

#endif
