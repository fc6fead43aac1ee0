// What every merge shares: making the right variant, the yes/no question,
// the report of a failed answer, and the user interface's default way of
// resolving.

#include "client/clientmerge.h"

#include "client/clientuser.h"
#include "support/error.h"

ClientMerge::~ClientMerge() = default;

std::unique_ptr<ClientMerge> ClientMerge::Create(ClientUser *ui, FileSysType type, MergeType mt) {
  switch (mt) {
    case MergeTwoWay:
      return std::make_unique<ClientMerge2>(ui, type);
    case MergeThreeWayNoBase:
      return std::make_unique<ClientMerge32>(ui, type);
    default:
      return std::make_unique<ClientMerge3>(ui, type);
  }
}

int ClientMerge::Verify(const Error *question, Error *e) {
  StrBuf text;
  question->Fmt(text);
  for (;;) {
    StrBuf answer;
    ui->Prompt(text, answer, 0, e);
    if (e->Test()) return 0;
    char c = answer.Length() ? answer[0] : 0;
    if (c == 'y' || c == 'Y') return 1;
    if (c == 'n' || c == 'N') return 0;
  }
}

void ClientMerge::ReportAnswer(Error *e) {
  if (!e->Test()) return;
  ui->Message(e);
  e->Clear();
}

MergeStatus ClientUser::Resolve(ClientMerge *m, Error *e) { return m->Resolve(e); }
