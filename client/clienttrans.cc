// Character-set translation of a client: which converters and translating
// dictionaries serve the dialog, file contents, file names and forms, who
// shares which, and what the client frees.

#include <memory>

#include "client/client.h"
#include "client/enviro.h"
#include "i18n/charcvt.h"
#include "i18n/transdict.h"
#include "sys/filesys.h"

namespace {

// A set that needs a converter: 0 (none) and 1 (UTF-8) pass as they are.
bool Translates(int charSet) { return charSet != CharSetCvt::CsNone && charSet != CharSetCvt::CsUtf8; }

// The converter from UTF-8 to `set`, or null; FindCvt hands it over raw.
std::unique_ptr<CharSetCvt> FromUtf8(int set) {
  return std::unique_ptr<CharSetCvt>(CharSetCvt::FindCvt(CharSetCvt::CsUtf8, set));
}

}  // namespace

void Client::SetTrans(int dialog, int content, int fnames, int form) {
  if (form == -2) form = dialog;
  if (content == -2) content = dialog;
  if (fnames == -2) fnames = content;

  // A second call must not leak or keep half of the first one's set-up.
  ClearTrans();

  unicode = 1;
  FileSys::SetCharSet(fnames);
  // The directory is looked up again, as names now follow the new set.
  cwd.Clear();
  enviro->Config(GetCwd());

  if (dialog > CharSetCvt::CsUtf8) {
    if (std::unique_ptr<CharSetCvt> cvt = FromUtf8(dialog)) {
      // Cloned before the dictionary takes the converter over.
      if (content == dialog) {
        contentToLocal.reset(cvt->Clone());
        contentToServer.reset(cvt->ReverseCvt());
      }
      dialogDict = std::make_unique<TransDict>(this, cvt.release());
      translated = dialogDict.get();
      if (fnames == dialog) fnameDict = translated;
      // Shares the content pair, which is still null when content differs
      // from dialog: forms then stay untranslated.
      if (form == dialog) {
        formToLocal = contentToLocal.get();
        formToServer = contentToServer.get();
      }
    }
  }

  if (Translates(content) && content != dialog) {
    if (std::unique_ptr<CharSetCvt> cvt = FromUtf8(content)) {
      contentToServer.reset(cvt->ReverseCvt());
      contentToLocal = std::move(cvt);
      if (form == content) {
        formToLocal = contentToLocal.get();
        formToServer = contentToServer.get();
      }
      if (fnames == content) UseFnameDict(std::unique_ptr<CharSetCvt>(contentToLocal->Clone()));
    }
  }

  if (Translates(form) && form != content && form != dialog) {
    if (std::unique_ptr<CharSetCvt> cvt = FromUtf8(form)) {
      ownFormToServer.reset(cvt->ReverseCvt());
      ownFormToLocal = std::move(cvt);
      formToLocal = ownFormToLocal.get();
      formToServer = ownFormToServer.get();
      if (fnames == form) UseFnameDict(std::unique_ptr<CharSetCvt>(formToLocal->Clone()));
    }
  }

  if (Translates(fnames) && fnames != form && fnames != content && fnames != dialog) {
    if (std::unique_ptr<CharSetCvt> cvt = FromUtf8(fnames)) UseFnameDict(std::move(cvt));
  }
}

void Client::UseFnameDict(std::unique_ptr<CharSetCvt> toLocal) {
  ownFnameDict = std::make_unique<TransDict>(this, toLocal.release());
  fnameDict = ownFnameDict.get();
}

void Client::ClearTrans() {
  // The views go first, so none ever points at a dictionary or converter
  // being destroyed.
  translated = fnameDict = this;
  formToLocal = formToServer = nullptr;
  ownFnameDict.reset();
  dialogDict.reset();
  ownFormToLocal.reset();
  ownFormToServer.reset();
  contentToLocal.reset();
  contentToServer.reset();
}

void Client::NewHandler() {
  // The caches hold the previous message's values under the same names.
  if (dialogDict) dialogDict->Clear();
  if (ownFnameDict) ownFnameDict->Clear();
}

void Client::DialogToUtf8(const StrPtr &text, StrBuf &out) {
  out.Set(text);
  if (!dialogDict) return;
  CharSetCvt *toUtf8 = dialogDict->ToCvt();
  toUtf8->ResetErr();
  int len = 0;
  if (const char *utf = toUtf8->FastCvt(text.Text(), text.Length(), &len)) out.Set(utf, len);
}
