// The process entry of every program built from this tree: the machine
// boots and runs the program the build links in.
#include "host/boot.h"

int main(int argc, char** argv) { return boot_machine(argc, argv, built_program, built_program_entry); }
