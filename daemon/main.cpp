/*
 * Runs one HeadlessProgram and returns its result as exit code.
 */
#include "daemon/HeadlessProgram.h"

int main(int argc, char** argv) {
    tesra::HeadlessProgram program;
    return program.Run(argc, argv);
}
