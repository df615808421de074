// vvmasm LISTING OUTPUT: assembles a listing in the form vvmdump prints
// ("-" reads it from standard input) into a module file or a module
// library. What vvmdump printed assembles into the same bytes. Exit status
// 0; 1 with "vvmasm: line N: what" on standard error; 2 when the listing
// cannot be read.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "vm/code/ModuleListing.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vvmasm LISTING OUTPUT\n");
    return 2;
  }
  const std::string input = argv[1];
  std::string listing;
  if (input == "-") {
    listing.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "vvmasm: cannot read %s\n", input.c_str());
      return 2;
    }
    listing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string error;
  if (!ModuleListing::AssembleFile(listing, argv[2], error)) {
    std::fprintf(stderr, "vvmasm: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
