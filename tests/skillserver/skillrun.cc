#include "skillrun.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

vxtest::RunOptions SkillRunOptions(const std::string &work, int port, const std::string &input) {
  vxtest::RunOptions o;
  o.input = input;
  o.cwd = work;
  o.env = {{"VXPORT", "127.0.0.1:" + std::to_string(port)},
           {"VXUSER", "tester"},
           {"VXCLIENT", "testws"},
           {"VXHOST", "testhost"},
           {"PWD", work}};
  o.unsetEnv = {"VXCONFIG", "VXPASSWD", "VXCHARSET", "VXLANGUAGE", "VXEDITOR", "VXDIFF", "VXPAGER", "VXMERGE"};
  o.timeoutSeconds = 60;
  return o;
}

std::string Stable(const std::string &text, const std::string &work, int port) {
  std::string s = ReplaceAll(text, work, "$WORK");
  if (port > 0) s = ReplaceAll(s, ":" + std::to_string(port), ":$PORT");
  s = ReplaceAll(s, "vxskillservercmddoneerr", "<doneerr>\n");
  // "<doneerr>" no longer holds the plain marker, so this finds only the others.
  return ReplaceAll(s, "vxskillservercmddone", "<done>\n");
}

int UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) close(s);
  return port;
}
