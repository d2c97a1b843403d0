/*
 * Hands the command line to runApplication and returns its exit code.
 */
#include "main_entry.h"

int main(int argc, char **argv) {
    return quorvel::runApplication(argc, argv);
}
