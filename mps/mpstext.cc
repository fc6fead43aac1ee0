// The text form of lists: the printer and its reader.

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mps/mps.h"
#include "mps/mpserror.h"
#include "mps/mpsobj.h"
#include "mps/mpswire.h"

namespace {

// Escapes only the quote and the backslash, so a"b prints as "a\"b"; control characters such as a
// newline go out as they are. Quoted undoes this by dropping the backslash and keeping the byte
// after it.
void AppendQuoted(const char *s, std::string *out) {
  out->push_back('"');
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\') out->push_back('\\');
    out->push_back(*s);
  }
  out->push_back('"');
}

void AppendDouble(double d, std::string *out) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", d);
  out->append(buf);
}

// The opening text already holds the parenthesis, so an empty int array prints as "#i()". The
// callback formats one element, and the spaces go only between elements.
template <typename T, typename F>
void AppendArray(const char *open, int n, const T *v, F each, std::string *out) {
  out->append(open);
  for (int i = 0; i < n; ++i) {
    if (i) out->push_back(' ');
    each(v[i]);
  }
  out->push_back(')');
}

void AppendText(const mpsObj *o, std::string *out) {
  if (!o) {
    out->append("nil");
    return;
  }
  switch (o->type) {
    case MPS_CELL:
      out->push_back('(');
      // The loop follows cdr and recursion follows car, so a long flat list uses no extra stack
      // while nesting does.
      for (const mpsObj *c = o; c; c = c->u.cell.cdr) {
        if (c != o) out->push_back(' ');
        if (c->type != MPS_CELL) {  // only a list patched by hand gets here
          out->append(". ");
          AppendText(c, out);
          break;
        }
        AppendText(c->u.cell.car, out);
      }
      out->push_back(')');
      break;
    case MPS_INT:
      out->append(std::to_string(o->u.i));
      break;
    case MPS_DOUBLE:
      AppendDouble(o->u.d, out);
      break;
    case MPS_STRING:
      AppendQuoted(o->u.s, out);
      break;
    case MPS_SYMBOL:
      out->append(o->u.s);
      break;
    case MPS_INT_ARRAY:
      AppendArray(
          "#i(", o->u.ia.n, o->u.ia.v, [&](int x) { out->append(std::to_string(x)); }, out);
      break;
    case MPS_DOUBLE_ARRAY:
      AppendArray(
          "#f(", o->u.da.n, o->u.da.v, [&](double x) { AppendDouble(x, out); }, out);
      break;
    case MPS_BYTE_ARRAY:
      AppendArray(
          "#b(", o->u.ba.n, o->u.ba.v, [&](unsigned char x) { out->append(std::to_string(x)); }, out);
      break;
    case MPS_STRING_ARRAY:
      AppendArray(
          "#s(", o->u.sa.n, o->u.sa.v, [&](const char *x) { AppendQuoted(x, out); }, out);
      break;
    default:
      out->append("#?");
      break;
  }
}

// The terminating zero counts as a delimiter, which is what stops Word at the end of the text
// without a test of its own.
bool IsDelimiter(char c) {
  return c == '\0' || c == '(' || c == ')' || c == '"' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
         c == '\f' || c == '\v';
}

// Recursive descent over one string with p_ as the only cursor. A method that returns false has
// set err and leaves p_ where it stopped, so parsing cannot be resumed after a failure.
class Parser {
 public:
  explicit Parser(const char *text) : p_(text) {}

  bool Whole(mpsObj **out) {
    if (!Value(out, 0)) return false;
    SkipBlanks();
    if (*p_) return Fail(mps::Format("unexpected text after the value at \"%.20s\"", p_));
    return true;
  }

  std::string err;

 private:
  // The first reason wins, so an outer method may add its own general text without hiding the
  // precise one from deeper down.
  bool Fail(const std::string &why) {
    if (err.empty()) err = why;
    return false;
  }
  // Skips white space only: the parentheses and the quote are delimiters too, but they carry
  // meaning and must stay for the caller.
  void SkipBlanks() {
    while (*p_ && IsDelimiter(*p_) && *p_ != '(' && *p_ != ')' && *p_ != '"') ++p_;
  }
  std::string Word() {
    const char *start = p_;
    while (!IsDelimiter(*p_)) ++p_;
    return std::string(start, p_);
  }
  bool Value(mpsObj **out, int depth);
  bool List(mpsObj **out, int depth);
  bool Quoted(std::string *s);
  bool Array(char kind, mpsObj **out);
  bool Int(const std::string &w, long min, long max, long *v);
  bool Number(const std::string &w, mpsObj **out);

  const char *p_;
};

bool Parser::Quoted(std::string *s) {
  ++p_;  // the opening quote
  while (*p_ != '"') {
    if (!*p_) return Fail("unterminated string");
    // A backslash as the very last byte is not skipped; it is stored and the next turn reports the
    // unterminated string, so p_ never passes the final zero.
    if (*p_ == '\\' && p_[1]) ++p_;
    s->push_back(*p_++);
  }
  ++p_;
  return true;
}

bool Parser::Int(const std::string &w, long min, long max, long *v) {
  errno = 0;
  char *end;
  long x = strtol(w.c_str(), &end, 10);
  // Each test catches a different case: no word at all, trailing letters as in "12x", overflow of
  // long through errno, and the range of the caller. errno is cleared first because strtol leaves
  // it alone on success.
  if (w.empty() || *end || errno || x < min || x > max) {
    return Fail("bad or out-of-range integer \"" + w + "\"");
  }
  *v = x;
  return true;
}

// Words of digits with an optional sign become ints, and the rest go through strtod: "-12" is an
// int, "1e3" and ".5" are doubles. An integer beyond int, such as 3000000000, is an error and does
// not turn into a double. Value has made sure that w holds a digit.
bool Parser::Number(const std::string &w, mpsObj **out) {
  size_t digits = w[0] == '-' || w[0] == '+' ? 1 : 0;
  if (w.find_first_not_of("0123456789", digits) == std::string::npos) {
    long v;
    if (!Int(w, INT_MIN, INT_MAX, &v)) return false;
    *out = mpsMakeInt(int(v));
    return true;
  }
  char *end;
  double d = strtod(w.c_str(), &end);
  if (*end) return Fail("bad number \"" + w + "\"");
  *out = mpsMakeDouble(d);
  return true;
}

bool Parser::Array(char kind, mpsObj **out) {
  p_ += 3;  // "#k("
  // The element count is known only at the closing parenthesis, so elements gather here first;
  // ints serves both the int and the byte kind.
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> texts;
  for (;;) {
    SkipBlanks();
    if (*p_ == ')') break;
    if (!*p_) return Fail("unterminated array");
    if (kind == 's') {
      std::string s;
      // For an unterminated string the text set by Quoted stands, since Fail keeps the first one.
      if (*p_ != '"' || !Quoted(&s)) return Fail("a string array holds strings");
      texts.push_back(s);
      continue;
    }
    std::string w = Word();
    // Blanks, the closing parenthesis and the end are ruled out above, so an empty word means an
    // opening parenthesis or a quote.
    if (w.empty()) return Fail(mps::Format("unexpected \"%c\" in an array", *p_));
    long v;
    char *end;
    if (kind == 'f') {
      doubles.push_back(strtod(w.c_str(), &end));
      if (*end) return Fail("bad number \"" + w + "\"");
    } else if (!Int(w, kind == 'b' ? 0 : INT_MIN, kind == 'b' ? 255 : INT_MAX, &v)) {
      return false;
    } else {
      ints.push_back(int(v));
    }
  }
  ++p_;
  if (kind == 'i') {
    *out = mpsMakeIntArray(int(ints.size()), ints.data());
  } else if (kind == 'f') {
    *out = mpsMakeDoubleArray(int(doubles.size()), doubles.data());
  } else if (kind == 'b') {
    std::vector<unsigned char> bytes(ints.begin(), ints.end());
    *out = mpsMakeByteArray(int(bytes.size()), bytes.data());
  } else {
    // The pointers are taken once texts is complete, because growing that vector could move the
    // strings.
    std::vector<const char *> ptrs;
    for (const std::string &t : texts) ptrs.push_back(t.c_str());
    *out = mpsMakeStringArray(int(ptrs.size()), ptrs.data());
  }
  return true;
}

bool Parser::List(mpsObj **out, int depth) {
  if (depth >= mps::kMaxDepth) return Fail(mps::Format("lists nested deeper than %d", mps::kMaxDepth));
  ++p_;
  mps::ListBuilder list;
  for (;;) {
    SkipBlanks();
    if (*p_ == ')') break;
    if (!*p_) {
      mpsFree(list.head);
      return Fail("missing \")\"");
    }
    mpsObj *elem;
    if (!Value(&elem, depth + 1) || !list.Add(elem)) {
      if (list.failed) {
        mpsFree(elem);
        Fail("out of memory");
      }
      mpsFree(list.head);
      return false;
    }
  }
  ++p_;
  *out = list.head;
  return true;
}

// Sets *out to null first and fills it only once a value is complete. A null result with true is
// the value nil, so callers must go by the return value.
bool Parser::Value(mpsObj **out, int depth) {
  *out = nullptr;
  SkipBlanks();
  char c = *p_;
  if (!c) return Fail("missing value");
  if (c == '(') return List(out, depth);
  if (c == ')') return Fail("unexpected \")\"");
  if (c == '"') {
    std::string s;
    if (!Quoted(&s)) return false;
    *out = mpsMakeString(s.c_str());
    return true;
  }
  // strchr also matches the terminating zero of its set, hence the separate test of p_[1], which
  // also keeps p_[2] from being read past the end.
  if (c == '#' && strchr("ifbs", p_[1]) && p_[1] && p_[2] == '(') return Array(p_[1], out);
  std::string w = Word();
  if (w == "nil") return true;
  // A number needs a digit or point after the optional sign and a digit somewhere: "-5" and "-.5"
  // qualify, while "-", "+x" and "..." become symbols. "1a" qualifies too and is then refused by
  // Number.
  size_t first = w[0] == '-' || w[0] == '+' ? 1 : 0;
  if (first < w.size() && (isdigit(static_cast<unsigned char>(w[first])) || w[first] == '.') &&
      w.find_first_of("0123456789") != std::string::npos) {
    return Number(w, out);
  }
  *out = mpsMakeSymbol(w.c_str());
  return true;
}

}  // namespace

extern "C" {

void mpsStdoutList(const mpsObj *obj) {
  try {
    std::string text;
    AppendText(obj, &text);
    fputs(text.c_str(), stdout);
  } catch (const std::bad_alloc &) {
    fputs("(out of memory)", stdout);
  }
}

char *mpsListText(const mpsObj *obj) {
  try {
    std::string text;
    AppendText(obj, &text);
    return mps::CopyOut(text);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

mpsObj *mpsParseText(const char *text, char **errorText) {
  if (errorText) *errorText = nullptr;
  unsigned long failuresBefore = mps::AllocationFailures();
  mpsObj *value = nullptr;
  try {
    Parser parser(text ? text : "");
    if (parser.Whole(&value) && mps::AllocationFailures() == failuresBefore) return value;
    mpsFree(value);
    value = nullptr;
    if (errorText) {
      *errorText = mps::CopyOut(mps::AllocationFailures() == failuresBefore ? parser.err : "out of memory");
    }
  } catch (const std::bad_alloc &) {
    mpsFree(value);
  }
  return nullptr;
}

}  // extern "C"
