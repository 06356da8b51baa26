#include "options.h"

int main(int argc, char** argv) { return tinctoraMain(argc, argv); }
