/*
 * Turns each user-interface call into one entry of `log`, led by the call's name, so a test can
 * compare the whole exchange in order. Counted data is copied by its length, so a zero byte inside
 * it does not cut the entry short. What the client gets back comes from fields the test fills
 * beforehand: `input`, `answers` and `editedForm`.
 */
#include "recordinguser.h"

#include "rawpeer.h"
#include "support/msgclient.h"
#include "support/strdict.h"
#include "testenv.h"

void RecordingUser::InputData(StrBuf *buf, Error *e) {
  log.push_back("InputData");
  buf->Set(input.data(), static_cast<int>(input.size()));
}

void RecordingUser::HandleError(Error *e) { log.push_back("HandleError: " + Formatted(*e)); }

void RecordingUser::Message(Error *e) {
  log.push_back("Message " + std::to_string(e->GetSeverity()) + ": " + Formatted(*e));
}

void RecordingUser::OutputError(char *errBuf) { log.push_back(std::string("OutputError: ") + errBuf); }

void RecordingUser::OutputInfo(char level, char *data) {
  log.push_back(std::string("OutputInfo ") + level + ": " + data);
}

void RecordingUser::OutputBinary(char *data, int length) {
  log.push_back("OutputBinary: " + std::string(data, length));
}

void RecordingUser::OutputText(char *data, int length) {
  log.push_back("OutputText: " + std::string(data, length));
}

void RecordingUser::OutputStat(StrDict *dict) {
  std::string line = "OutputStat:";
  StrRef name, value;
  // GetVar returning false ends the loop, so an empty dictionary logs just "OutputStat:".
  for (int i = 0; dict->GetVar(i, name, value); ++i)
    line += " " + std::string(name.Text(), name.Length()) + "=" + std::string(value.Text(), value.Length());
  log.push_back(line);
}

void RecordingUser::Prompt(const StrPtr &msg, StrBuf &rsp, int noEcho, Error *e) {
  log.push_back("Prompt" + std::string(noEcho ? " noecho" : "") + ": " +
                std::string(msg.Text(), msg.Length()));
  // Each prompt uses up one answer; with none left the caller gets an Eof error and `rsp` is not
  // touched.
  if (answers.empty()) {
    e->Set(MsgClient::Eof);
    return;
  }
  rsp.Set(answers.front().c_str());
  answers.pop_front();
}

void RecordingUser::ErrorPause(char *errBuf, Error *e) {
  log.push_back(std::string("ErrorPause: ") + errBuf);
}

void RecordingUser::Edit(FileSys *f1, Error *e) {
  // The form is logged before it is overwritten, or the entry would show the edited text.
  log.push_back("Edit: " + vxtest::ReadFile(f1->Name()));
  if (!keepForm) vxtest::WriteFile(f1->Name(), editedForm);
}

void RecordingUser::Finished() {
  log.push_back("Finished");
  ++finished;
}
