// The server program varn.
#include "server/VARN.h"

int main(int argc, char** argv) { return VARN::ServerEntry(argc, argv); }
