#include "vxtestd/scenario/scenario.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One word of a line: `name=value`, a bare word, or a quoted text.
struct Token {
  bool hasName = false;  // an unquoted "=" came before any quote
  bool quoted = false;   // some part of the value was quoted
  std::string name;
  std::string raw;  // the value as written, escapes resolved (for keywords and sources)
  std::vector<ScenarioPiece> pieces;
};

class LineParser {
 public:
  LineParser(const std::string &file, int line, std::string *error) : file(file), line(line), error(error) {}

  // Splits the line into tokens; false on a malformed one.
  bool Split(const std::string &text, std::vector<Token> *out);
  bool Fail(const std::string &what) {
    *error = file + ":" + std::to_string(line) + ": " + what;
    return false;
  }

 private:
  bool Escape(const std::string &text, size_t *i, Token *t);

  const std::string &file;
  int line;
  std::string *error;
};

void AddLiteral(Token *t, const std::string &bytes) {
  t->raw += bytes;
  if (t->pieces.empty() || t->pieces.back().ref) t->pieces.push_back(ScenarioPiece());
  t->pieces.back().text += bytes;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool LineParser::Escape(const std::string &text, size_t *i, Token *t) {
  // *i is at the backslash.
  if (*i + 1 >= text.size()) return Fail("a backslash ends the line");
  char c = text[++*i];
  switch (c) {
    case 'n':
      AddLiteral(t, "\n");
      return true;
    case 't':
      AddLiteral(t, "\t");
      return true;
    case 'r':
      AddLiteral(t, "\r");
      return true;
    case '0':
      AddLiteral(t, std::string(1, '\0'));
      return true;
    case '\\':
    case '"':
    case '$':
      AddLiteral(t, std::string(1, c));
      return true;
    case 'x': {
      int hi = *i + 1 < text.size() ? HexDigit(text[*i + 1]) : -1;
      int lo = *i + 2 < text.size() ? HexDigit(text[*i + 2]) : -1;
      if (hi < 0 || lo < 0) return Fail("\\x needs two hexadecimal digits");
      *i += 2;
      AddLiteral(t, std::string(1, static_cast<char>(hi * 16 + lo)));
      return true;
    }
    default:
      return Fail(std::string("unknown escape \\") + c);
  }
}

bool LineParser::Split(const std::string &text, std::vector<Token> *out) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    // A comment may follow the words, after a blank.
    if (text[i] == '#') break;
    Token t;
    bool inQuote = false;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (!inQuote && (c == ' ' || c == '\t')) break;
      if (c == '"') {
        inQuote = !inQuote;
        t.quoted = true;
        continue;
      }
      if (c == '\\' && inQuote) {
        if (!Escape(text, &i, &t)) return false;
        continue;
      }
      if (c == '=' && !inQuote && !t.hasName && !t.quoted) {
        for (const ScenarioPiece &p : t.pieces)
          if (p.ref) return Fail("a variable name cannot hold a reference");
        t.hasName = true;
        t.name = t.raw;
        t.raw.clear();
        t.pieces.clear();
        continue;
      }
      if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
        size_t close = text.find('}', i + 2);
        if (close == std::string::npos) return Fail("\"${\" without \"}\"");
        ScenarioPiece ref;
        ref.ref = true;
        ref.text = text.substr(i + 2, close - i - 2);
        if (ref.text.empty()) return Fail("empty variable reference \"${}\"");
        t.raw += text.substr(i, close - i + 1);
        t.pieces.push_back(ref);
        i = close;
        continue;
      }
      AddLiteral(&t, std::string(1, c));
    }
    if (inQuote) return Fail("unterminated quote");
    out->push_back(t);
  }
  return true;
}

// A size with an optional "k" or "m" suffix (1024 and 1048576).
bool ParseSize(const std::string &text, size_t *out) {
  if (text.empty()) return false;
  size_t digits = 0;
  uint64_t v = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    v = v * 10 + static_cast<uint64_t>(text[digits] - '0');
    if (v > kMaxData) return false;
    ++digits;
  }
  if (!digits) return false;
  std::string suffix = text.substr(digits);
  if (suffix == "k")
    v <<= 10;
  else if (suffix == "m")
    v <<= 20;
  else if (!suffix.empty())
    return false;
  if (v > kMaxData) return false;
  *out = static_cast<size_t>(v);
  return true;
}

bool ParseInt(const std::string &text, int lo, int hi, int *out) {
  size_t v;
  if (text.empty() || text.back() == 'k' || text.back() == 'm' || !ParseSize(text, &v)) return false;
  if (v < static_cast<size_t>(lo) || v > static_cast<size_t>(hi)) return false;
  *out = static_cast<int>(v);
  return true;
}

struct Context {
  LineParser *lp;
  const std::string &baseDir;
  ScenarioLoader loader;
};

bool MakeValue(const Token &t, Context &cx, ScenarioValue *v) {
  if (t.quoted || t.raw.empty() || t.raw[0] != '@') {
    v->kind = ScenarioValue::Text;
    v->pieces = t.pieces;
    return true;
  }
  size_t colon = t.raw.find(':');
  std::string source = t.raw.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
  std::string arg = colon == std::string::npos ? "" : t.raw.substr(colon + 1);
  if (source == "file") {
    if (arg.empty()) return cx.lp->Fail("\"@file:\" needs a path");
    std::string path = arg[0] == '/' || cx.baseDir.empty() ? arg : cx.baseDir + "/" + arg;
    std::string why;
    if (!cx.loader || !cx.loader(path, &v->bytes, &why))
      return cx.lp->Fail("cannot read " + path + ": " + why);
    v->kind = ScenarioValue::Bytes;
    return true;
  }
  if (source == "lines" || source == "noise") {
    if (!ParseSize(arg, &v->size)) return cx.lp->Fail("bad size \"" + arg + "\" (at most 256m)");
    v->kind = source == "lines" ? ScenarioValue::Lines : ScenarioValue::Noise;
    return true;
  }
  return cx.lp->Fail("unknown data source \"@" + source + "\" (quote a text that begins with @)");
}

// Every token from `from` on is a variable: `name=value`, or a bare name
// with the empty value.
bool MakeVars(const std::vector<Token> &tokens, size_t from, Context &cx, std::vector<ScenarioVar> *out) {
  for (size_t i = from; i < tokens.size(); ++i) {
    const Token &t = tokens[i];
    ScenarioVar var;
    if (t.hasName) {
      var.name = t.name;
      if (!MakeValue(t, cx, &var.value)) return false;
    } else {
      if (t.quoted || t.raw.empty()) return cx.lp->Fail("a variable needs a name: write name=\"text\"");
      for (const ScenarioPiece &p : t.pieces)
        if (p.ref) return cx.lp->Fail("a variable name cannot hold a reference");
      var.name = t.raw;
    }
    out->push_back(var);
  }
  return true;
}

// A bare word at `i` (a function name, a keyword, a number).
bool Word(const std::vector<Token> &tokens, size_t i, const char *what, LineParser &lp, std::string *out) {
  if (i >= tokens.size()) return lp.Fail(std::string("missing ") + what);
  const Token &t = tokens[i];
  if (t.hasName || t.quoted || t.raw.empty()) return lp.Fail(std::string("expected ") + what);
  for (const ScenarioPiece &p : t.pieces)
    if (p.ref) return lp.Fail(std::string(what) + " cannot hold a reference");
  *out = t.raw;
  return true;
}

bool Severity(const std::string &word, int *out) {
  static const char *const names[] = {"empty", "info", "warning", "error", "fatal"};
  for (int i = 1; i < 5; ++i) {
    if (word == names[i]) {
      *out = i;
      return true;
    }
  }
  return false;
}

bool ParseStep(const std::vector<Token> &tokens, Context &cx, ScenarioStep *step) {
  LineParser &lp = *cx.lp;
  const std::string &op = tokens[0].raw;
  size_t argsFrom = 1;
  if (op == "call" || op == "duplex") {
    step->op = op == "call" ? ScenarioStep::Call : ScenarioStep::Duplex;
    if (!Word(tokens, 1, "function name", lp, &step->func)) return false;
    argsFrom = 2;
  } else if (op == "stream") {
    step->op = ScenarioStep::Stream;
    std::string size;
    if (!Word(tokens, 1, "function name", lp, &step->func) || !Word(tokens, 2, "piece size", lp, &size))
      return false;
    size_t piece = 0;
    if (!ParseSize(size, &piece) || piece < 1 || piece > (16u << 20))
      return lp.Fail("bad piece size \"" + size + "\" (1 to 16m)");
    step->number = static_cast<int>(piece);
    argsFrom = 3;
  } else if (op == "wait") {
    step->op = ScenarioStep::Wait;
    if (!Word(tokens, 1, "function name", lp, &step->func)) return false;
    step->number = 10;
    std::string secs;
    if (tokens.size() > 2) {
      if (!Word(tokens, 2, "seconds", lp, &secs)) return false;
      if (!ParseInt(secs, 1, 3600, &step->number))
        return lp.Fail("bad time limit \"" + secs + "\" (1 to 3600 seconds)");
    }
    argsFrom = tokens.size() > 2 ? 3 : 2;
  } else if (op == "sleep") {
    step->op = ScenarioStep::Sleep;
    std::string ms;
    if (!Word(tokens, 1, "milliseconds", lp, &ms)) return false;
    if (!ParseInt(ms, 0, 600000, &step->number)) return lp.Fail("bad pause \"" + ms + "\" (0 to 600000 ms)");
    argsFrom = 2;
  } else if (op == "message" || op == "handle-error") {
    step->op = op == "message" ? ScenarioStep::Message : ScenarioStep::HandleError;
    std::string sev;
    if (!Word(tokens, 1, "severity", lp, &sev)) return false;
    if (!Severity(sev, &step->number))
      return lp.Fail("unknown severity \"" + sev + "\" (info, warning, error, fatal)");
    if (tokens.size() < 3 || tokens[2].hasName) return lp.Fail("missing message text");
    for (const ScenarioPiece &p : tokens[2].pieces)
      if (p.ref) return lp.Fail("a message text cannot hold a reference; pass it as an argument");
    step->func = tokens[2].raw;
    argsFrom = 3;
    if (step->op == ScenarioStep::HandleError && tokens.size() > 3)
      return lp.Fail("handle-error takes no arguments");
  } else if (op == "release" || op == "drop" || op == "flush" || op == "compress") {
    step->op = op == "release" ? ScenarioStep::Release
               : op == "drop"  ? ScenarioStep::Drop
               : op == "flush" ? ScenarioStep::Flush
                               : ScenarioStep::Compress;
    if (tokens.size() > 1) return lp.Fail(op + " takes no arguments");
  } else {
    return lp.Fail("unknown step \"" + op + "\"");
  }
  if (!MakeVars(tokens, argsFrom, cx, &step->vars)) return false;
  if (step->op == ScenarioStep::Wait && !step->vars.empty()) return lp.Fail("wait takes no variables");
  if (step->op == ScenarioStep::Sleep && !step->vars.empty()) return lp.Fail("sleep takes no variables");
  if (step->op == ScenarioStep::Stream) {
    bool hasData = false;
    for (const ScenarioVar &v : step->vars) hasData = hasData || v.name == "data";
    if (!hasData) return lp.Fail("stream needs a \"data\" variable to cut into pieces");
  }
  return true;
}

}  // namespace

bool ParseScenario(const std::string &text, const std::string &name, const std::string &baseDir,
                   ScenarioLoader loader, Scenario *out, std::string *error) {
  *out = Scenario();
  ScenarioBlock *open = nullptr;
  bool openIsConnect = false;
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    LineParser lp(name, lineNo, error);
    std::vector<Token> tokens;
    if (!lp.Split(line, &tokens)) return false;
    if (tokens.empty()) continue;
    const Token &first = tokens[0];
    if (first.hasName || first.quoted) return lp.Fail("a line begins with a keyword");
    Context cx{&lp, baseDir, loader};
    const std::string &kw = first.raw;

    if (kw == "end") {
      if (!open) return lp.Fail("\"end\" without a block");
      if (tokens.size() > 1) return lp.Fail("end takes no arguments");
      open = nullptr;
      continue;
    }
    if (open) {
      if (kw == "command" || kw == "connect")
        return lp.Fail("blocks do not nest; close the one at line " + std::to_string(open->line) +
                       " with \"end\"");
      ScenarioStep step;
      step.line = lineNo;
      if (!ParseStep(tokens, cx, &step)) return false;
      if (openIsConnect && step.op == ScenarioStep::Release)
        return lp.Fail("release belongs in a command block");
      open->steps.push_back(step);
      continue;
    }
    if (kw == "command") {
      ScenarioBlock b;
      b.line = lineNo;
      if (!Word(tokens, 1, "command name", lp, &b.command)) return false;
      if (b.command.compare(0, 5, "user-") == 0) b.command.erase(0, 5);
      if (b.command.empty() || tokens.size() > 2) return lp.Fail("command takes one name (or *)");
      out->commands.push_back(b);
      open = &out->commands.back();
      openIsConnect = false;
    } else if (kw == "connect") {
      if (tokens.size() > 1) return lp.Fail("connect takes no arguments");
      if (!out->connect.empty()) return lp.Fail("only one connect block");
      ScenarioBlock b;
      b.line = lineNo;
      out->connect.push_back(b);
      open = &out->connect.back();
      openIsConnect = true;
    } else if (kw == "protocol") {
      out->protocolSet = true;
      if (!MakeVars(tokens, 1, cx, &out->protocol)) return false;
      // The answer goes out before any command, so there is nothing to refer to.
      for (const ScenarioVar &v : out->protocol)
        for (const ScenarioPiece &p : v.value.pieces)
          if (p.ref) return lp.Fail("a protocol value cannot hold a reference");
    } else if (kw == "compress") {
      if (tokens.size() > 1) return lp.Fail("compress takes no arguments");
      out->compress = true;
    } else {
      return lp.Fail("unknown directive \"" + kw + "\" outside a block");
    }
  }
  if (open) {
    *error = name + ":" + std::to_string(open->line) + ": block not closed with \"end\"";
    return false;
  }
  return true;
}

bool LoadScenarioFile(const std::string &path, std::string *bytes, std::string *error) {
  struct stat st;
  if (stat(path.c_str(), &st) < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxData) {
    *error = "larger than 256m";
    return false;
  }
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = bytes->empty() ? 0 : std::fread(&(*bytes)[0], 1, bytes->size(), f);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed || got != bytes->size()) {
    *error = "read failed";
    return false;
  }
  return true;
}

bool ReadScenario(const std::string &path, Scenario *out, std::string *error) {
  std::string text, why;
  if (!LoadScenarioFile(path, &text, &why)) {
    *error = path + ": " + why;
    return false;
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  return ParseScenario(text, path, dir, LoadScenarioFile, out, error);
}

std::string GenerateLines(size_t size) {
  std::string out;
  out.reserve(size);
  char line[64];
  for (unsigned n = 1; out.size() < size; ++n) {
    int len = std::snprintf(line, sizeof line, "line %07u of generated text\n", n);
    out.append(line, std::min(static_cast<size_t>(len), size - out.size()));
  }
  return out;
}

namespace {

// A fixed linear congruential sequence: the same bytes on every run.
constexpr uint32_t kNoiseMul = 1103515245u;
constexpr uint32_t kNoiseAdd = 12345u;
constexpr int kNoiseBlock = 64;

// The steps that advance the sequence by 1 to kNoiseBlock places at once:
// the bytes of a block then no longer wait on each other.
struct NoiseJumps {
  uint32_t mul[kNoiseBlock];
  uint32_t add[kNoiseBlock];
  NoiseJumps() {
    uint32_t m = 1, a = 0;
    for (int j = 0; j < kNoiseBlock; ++j) {
      m *= kNoiseMul;
      a = a * kNoiseMul + kNoiseAdd;
      mul[j] = m;
      add[j] = a;
    }
  }
};

// Byte i of the sequence depends on the low 24 bits of the state only, which
// repeat with a period of 2^24 steps.
constexpr size_t kNoisePeriod = size_t{1} << 24;
// Short noise is made directly; making the period costs more than that.
constexpr size_t kNoiseDirect = size_t{1} << 20;

void Generate(uint32_t &x, char *out, size_t n) {
  static const NoiseJumps jumps;
  size_t i = 0;
  for (; i + kNoiseBlock <= n; i += kNoiseBlock) {
    for (int j = 0; j < kNoiseBlock; ++j)
      out[i + j] = static_cast<char>((jumps.mul[j] * x + jumps.add[j]) >> 16);
    x = jumps.mul[kNoiseBlock - 1] * x + jumps.add[kNoiseBlock - 1];
  }
  for (; i < n; ++i) {
    x = x * kNoiseMul + kNoiseAdd;
    out[i] = static_cast<char>(x >> 16);
  }
}

const std::string &NoisePeriod() {
  static const std::string period = [] {
    std::string p(kNoisePeriod, '\0');
    uint32_t x = 12345;
    Generate(x, &p[0], p.size());
    return p;
  }();
  return period;
}

}  // namespace

void NoiseSource::Next(char *out, size_t n) {
  if (made + n <= kNoiseDirect) {
    Generate(x, out, n);
    made += n;
    return;
  }
  const std::string &period = NoisePeriod();
  while (n > 0) {
    size_t at = made % kNoisePeriod;
    size_t k = std::min(n, kNoisePeriod - at);
    std::memcpy(out, period.data() + at, k);
    made += k;
    out += k;
    n -= k;
  }
}

std::string GenerateNoise(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 12345;
  Generate(x, &out[0], size);
  return out;
}

std::string PlainValue(const ScenarioValue &v) {
  switch (v.kind) {
    case ScenarioValue::Bytes:
      return v.bytes;
    case ScenarioValue::Lines:
      return GenerateLines(v.size);
    case ScenarioValue::Noise:
      return GenerateNoise(v.size);
    case ScenarioValue::Text:
      break;
  }
  std::string out;
  for (const ScenarioPiece &p : v.pieces)
    if (!p.ref) out += p.text;
  return out;
}
