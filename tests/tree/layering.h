// The layering checker: reads the table of allowed includes from
// docs/architecture.md and the headers each library offers from the
// vx_public_headers calls of its folder's CMakeLists.txt files, then every
// #include of a tree, and reports what breaks them, one line a fault.
//
// What it refuses:
// - an include between folders that the table does not allow, quoted or
//   in angle brackets (an angle-bracket name counts when the tree holds
//   the file, so <sys/stat.h> stays the system's);
// - a header another folder does not offer (an internal one), named from
//   outside it; a test folder may name the internals of the folder it
//   mirrors, a harness (fuzz targets, benchmarks) those of any folder;
// - an offered header that includes an internal one of its own folder;
// - a product folder allowed a whole stand-in, two folders that may
//   include each other, and a table entry that no include uses.
//
// Everything is read when Check is called; nothing is kept between calls.

#ifndef VX_TESTS_TREE_LAYERING_H
#define VX_TESTS_TREE_LAYERING_H

#include <string>
#include <vector>

namespace layering {

// The faults of the tree at root against the document text doc, in a
// stable order: the table's own, the includes by file and line, then the
// unused table entries.
std::vector<std::string> Check(const std::string &root, const std::string &doc);

// The faults of the table alone (whole stand-ins, cycles, unreadable rows).
std::vector<std::string> CheckTable(const std::string &doc);

}  // namespace layering

#endif
