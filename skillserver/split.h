// The text scanners of the command server: blank skipping, one-word copies,
// the per-line option scanner and the argument splitter with its quoting.
//
// Everything works on NUL-terminated text in buffers the caller owns. The
// destinations (option fields, argument storage) must each hold as many
// bytes as the scanned text, terminator included: the command loop bounds
// lines to kSkillLineMax characters and sizes every buffer kSkillBufSize.

#ifndef VX_SKILLSERVER_SPLIT_H
#define VX_SKILLSERVER_SPLIT_H

// Size of every per-line buffer; a line holds at most one character less.
constexpr int kSkillBufSize = 1024;
constexpr int kSkillLineMax = kSkillBufSize - 1;

// The per-line option values; `handle_options` clears them all first.
struct SkillOptions {
  char port[kSkillBufSize];    // -p
  char xfile[kSkillBufSize];   // -x
  char ifile[kSkillBufSize];   // -i
  char ofile[kSkillBufSize];   // -o and -a share this field
  char client[kSkillBufSize];  // -c
  char cwd[kSkillBufSize];     // -d
  char user[kSkillBufSize];    // -u
  int append;                  // 1 when -a appeared on the line
};

// The first position in `text` that is not a blank, tab or newline.
char *skip_spc(char *text);

// Copies `text` up to the first blank, tab, newline or NUL to *dest, ends
// the copy with a NUL and leaves *dest at that NUL. Returns the position in
// `text` where copying stopped.
char *copy_nspc(char *text, char **dest);

// Clears `o`, consumes the leading options of `line` into it and returns
// the position of the first character that is not part of an option.
char *handle_options(char *line, SkillOptions *o);

// Splits `text` into arguments: pointers into *storage go to `argv`, which
// is ended by a null entry; *storage is advanced past the copied text.
// Returns the number of arguments. `argv` needs room for one entry per two
// characters of `text` plus one.
int split_quote_args(char *text, char **argv, char **storage);

#endif
