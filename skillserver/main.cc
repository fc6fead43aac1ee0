// vxskillserver: the command server a design framework starts as a child.
// It takes no arguments of its own; every command arrives on standard input.

#include "skillserver/skillloop.h"

int main() { return RunSkillServer(); }
